#include "Wow64.h"

#include <windows.h>

#include "../core/redirect.h"
#include "ComDOS.h"

namespace {

// IsWow64Process through GetProcAddress: Windows before XP SP2 lacks it, and
// without it there is no WOW64.
bool RunsUnderWow64() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    const FARPROC found = kernel ? ::GetProcAddress(kernel, "IsWow64Process") : nullptr;
    // Through void(*)(): the generic function pointer type that converts without a warning.
    const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(found));
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(::GetCurrentProcess(), &wow64) && wow64;
}

// The Windows folder shared by every session (a terminal server gives each
// user a Windows folder of their own, which is not where System32 lies).
std::string WindowsFolder() {
    char buffer[MAX_PATH + 1] = {};
    UINT n = ::GetSystemWindowsDirectoryA(buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) n = ::GetWindowsDirectoryA(buffer, MAX_PATH + 1);
    return n == 0 || n > MAX_PATH ? std::string() : std::string(buffer, n);
}

}  // namespace

bool MovedByWow64(const std::string& directory) {
    static const bool wow64 = RunsUnderWow64();
    if (!wow64) return false;
    // A folder that the rule cannot place (no full path, no Windows folder) counts as moved.
    // The full path the file functions will use: against the current directory,
    // or that of the drive, with "." and ".." taken away.
    const std::string full = FullPathName(directory);
    return vorla::MovedByWow64Redirector(full.empty() ? directory : full, WindowsFolder(), IsLeadByte);
}
