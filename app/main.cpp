#include <windows.h>

#include "u_main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    winui::Application.Initialize();
    winui::Application.Title = "vorla";
    winui::Application.CreateForm(F_Main);
    winui::Application.Run();
    return 0;
}
