// Stands in for schtasks.exe and icacls.exe in the installer test's Wine
// prefix, where Wine's own do nothing useful: appends its whole command line
// (UTF-8, one line) to the file named like itself with ".log" added, and ends
// with 0, as the real programs do when they succeed. The file given after
// /XML is copied to the file named like itself with ".xml" added: the
// installer deletes its own once the command is done. It also plays the task's
// account, which may write in the folder it is given Modify on: when a file
// named like itself with ".plant" added is there, it is copied into the
// folder its first argument names, as vorla-task.xml. When a file named like
// itself with ".hold" added is there, it tries, as that account would, to
// rename and to remove the folder its first argument names, and adds the line
// "held" when the system refused both for the handle another process holds
// (a sharing violation), or what it did instead.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>

#include "winui/handles.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 3;
    const std::wstring log = std::wstring(self, n) + L".log";
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return 3;
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    text.back() = '\n';
    const winui::unique_hfile file(CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 3;
    DWORD written = 0;
    const bool ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    if (!ok) return 3;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(line, &count);
    if (!args) return 3;
    bool copied = true;
    const std::wstring plant = std::wstring(self, n) + L".plant";
    if (count >= 2 && GetFileAttributesW(plant.c_str()) != INVALID_FILE_ATTRIBUTES) {
        copied = CopyFileW(plant.c_str(), (std::wstring(args[1]) + L"\\vorla-task.xml").c_str(), FALSE);
    }
    const std::wstring hold = std::wstring(self, n) + L".hold";
    if (count >= 2 && GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES) {
        std::wstring folder = args[1];
        if (folder.size() > 2 && folder.compare(folder.size() - 2, 2, L"\\.") == 0) folder.resize(folder.size() - 2);
        const bool moved = MoveFileW(folder.c_str(), (folder + L"-moved").c_str());
        const DWORD moveError = moved ? 0 : GetLastError();
        const bool removed = RemoveDirectoryW(folder.c_str());
        const DWORD removeError = removed ? 0 : GetLastError();
        const std::string said =
            moveError == ERROR_SHARING_VIOLATION && removeError == ERROR_SHARING_VIOLATION
                ? "held\n"
                : "not held (rename " + std::to_string(moveError) + ", remove " + std::to_string(removeError) + ")\n";
        if (!WriteFile(file.get(), said.data(), static_cast<DWORD>(said.size()), &written, nullptr)) copied = false;
    }
    for (int i = 1; i + 1 < count; ++i) {
        if (lstrcmpiW(args[i], L"/XML") == 0)
            copied = CopyFileW(args[i + 1], (std::wstring(self, n) + L".xml").c_str(), FALSE);
    }
    LocalFree(args);
    return copied ? 0 : 3;
}
