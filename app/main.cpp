#include <windows.h>

#include <exception>

#include "u_main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        winui::Application.Initialize();
        winui::Application.Title = "vorla";
        winui::Application.CreateForm(F_Main);
        winui::Application.Run();
    } catch (const std::exception&) {
        // No window could be made (no desktop to show it on): end silently, as
        // a failed run does, rather than with the runtime's abort dialog.
        return 1;
    }
    return winui::Application.ExitCode;
}
