#include <windows.h>

#include <exception>

#include "../core/exitcode.h"
#include "u_main.h"

namespace {

// vorla often runs as a task of a more privileged account, from a folder that
// others may be able to write. The window code and the shell load more DLLs
// after start, and Windows would look for them in the program's own folder
// first: a DLL dropped there would run as the task's account. From here on
// only the system folder is searched. The function came with the update
// KB2533623 for Windows 7, hence GetProcAddress; without it, SetDllDirectoryA("")
// still takes the current directory out of the search.
void LimitDllSearchToSystemFolder() {
#ifndef VORLA_TEST_UNRESTRICTED_DLL_SEARCH
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    // Through void(*)(): the generic function pointer type that converts without a warning.
    const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(found));
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryA("");
#endif
}

// Nobody may be there to answer the system's own boxes: a drive with no disk
// in it or a DLL that cannot be loaded fails the call instead of waiting in a
// box. The modes a parent set stay.
void NeverWaitAtSystemBoxes() {
    const UINT inherited = SetErrorMode(0);
    SetErrorMode(inherited | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// Where Windows has it (Windows 10 22H2, Windows 11), a junction that a user
// who is not an administrator made is not followed at all: the tree walk before
// the shell's deletion finds the links that are there, and this also stops one
// swapped in after it. Through GetProcAddress, and with the policy's number and
// flags defined here, as older systems and headers know neither; where the
// system refuses the policy, nothing changes.
void TrustNoRedirectionByUsers() {
    constexpr int kProcessRedirectionTrustPolicy = 16;
    constexpr DWORD kEnforceRedirectionTrust = 0x1;
    struct RedirectionTrustPolicy {
        DWORD flags;
    };
    using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(int, PVOID, SIZE_T);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetProcessMitigationPolicy") : nullptr;
    const auto setPolicy = reinterpret_cast<SetProcessMitigationPolicyFn>(reinterpret_cast<void (*)()>(found));
    if (!setPolicy) return;
    RedirectionTrustPolicy policy{kEnforceRedirectionTrust};
    setPolicy(kProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    NeverWaitAtSystemBoxes();
    // Before any window, shell or common-controls code can load a DLL.
    LimitDllSearchToSystemFolder();
    TrustNoRedirectionByUsers();
    try {
        winui::Application.Initialize();
        winui::Application.Title = "vorla";
        // A run that ends before its job, its window closed first, is a normal one.
        winui::Application.ExitCode = static_cast<int>(vorla::ExitCode::Done);
        winui::Application.CreateForm(F_Main);
        winui::Application.Run();
    } catch (const std::exception&) {
        // No window or no start timer could be made (no desktop to show it on,
        // no timer left): end without a box, as a failed run does, rather than
        // with the runtime's abort dialog or a window that waits for ever. The
        // event says why.
        TAgente::ReportEvent(vorla::NoWindowEvent());
        return static_cast<int>(vorla::ExitCode::Failed);
    }
    return winui::Application.ExitCode;
}
