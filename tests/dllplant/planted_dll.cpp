// A DLL that only says it was loaded: DllMain leaves "planted.marker" beside
// itself, naming the DLL, the process that loaded it and that process's error
// mode then. It exports nothing and forwards nothing.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char self[MAX_PATH] = {};
    char process[MAX_PATH] = {};
    GetModuleFileNameA(instance, self, MAX_PATH);
    GetModuleFileNameA(nullptr, process, MAX_PATH);
    std::string marker = self;
    marker.erase(marker.find_last_of('\\') + 1);
    marker += "planted.marker";
    char mode[32] = {};
    wsprintfA(mode, "error mode 0x%04X", GetErrorMode());
    const std::string text = std::string(self) + " loaded by " + process + ", " + mode + "\r\n";
    HANDLE file = CreateFileA(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}
