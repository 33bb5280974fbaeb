// The installer's own steps that its tables cannot express: the properties
// checked before anything is installed, and the task registered from the
// definition built into this DLL, filled with the task's account, folder,
// directory and limit. Loaded by the installer from the package, never
// installed.
#include <windows.h>
// After windows.h, whose types they use.
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "core/installprops.h"
#include "tasktemplate.h"

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t none[1] = L"";
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) return {};
    std::vector<wchar_t> value(size + 1);
    size = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
    return std::wstring(value.data(), size);
}

// A line in the installer's log; with `error`, the one that ends the install.
void Log(MSIHANDLE install, const std::string& text, bool error = false) {
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, Wide(text).c_str());
    MsiProcessMessage(install, error ? INSTALLMESSAGE_ERROR : INSTALLMESSAGE_INFO, record);
}

// A file that was not there before: nothing else can have opened or linked it.
bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    return CloseHandle(file) && ok;
}

// A folder of the install's own in the temp folder (the system's, as the
// deferred actions run as SYSTEM), made new, that only SYSTEM and
// Administrators may change or even open: the task definition waits there
// for schtasks, where the task's account cannot replace it. Empty when none
// could be made.
std::wstring MakePrivateFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) return {};
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Nothing inherited; SYSTEM and Administrators full control, passed on to the file.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                              &sd, nullptr)) {
        return {};
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    std::wstring made;
    // A name that is taken (even one made by someone else to be found) is never used.
    for (DWORD attempt = 0; attempt < 100 && made.empty(); ++attempt) {
        wchar_t name[64];
        wsprintfW(name, L"vorla-%08lx%08lx", GetCurrentProcessId() ^ (attempt << 20), GetTickCount() + attempt);
        const std::wstring folder = std::wstring(temp, n) + name;
        if (CreateDirectoryW(folder.c_str(), &sa))
            made = folder + L"\\";
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(sd);
    return made;
}

// Runs `program` with `line` and waits for it; its exit code, or -1 when it did not start.
long Run(const std::wstring& program, std::wstring line) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        return -1;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    const bool got = GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return got ? static_cast<long>(code) : -1;
}

// The installer's system folder for this 32-bit package ([SystemFolder]):
// SysWOW64 on a 64-bit Windows, System32 on a 32-bit one.
std::wstring SystemFolder() {
    wchar_t path[MAX_PATH];
    UINT n = GetSystemWow64DirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(path, n) + L"\\";
}

}  // namespace

// Immediate, early in both sequences: the folders get their trailing "\", and
// VORLA_REFUSED says what is wrong, for the error action that ends the install
// before anything has changed.
extern "C" UINT __stdcall CheckProperties(MSIHANDLE install) {
    vorla::InstallProperties p;
    p.installDir = vorla::WithTrailingBackslash(Utf8(Property(install, L"INSTALLDIR")));
    p.taskAccount = Utf8(Property(install, L"TASKACCOUNT"));
    p.watchDir = vorla::WithTrailingBackslash(Utf8(Property(install, L"WATCHDIR")));
    p.limitMb = Utf8(Property(install, L"LIMITMB"));
    MsiSetPropertyW(install, L"INSTALLDIR", Wide(p.installDir).c_str());
    if (!p.watchDir.empty()) MsiSetPropertyW(install, L"WATCHDIR", Wide(p.watchDir).c_str());
    const std::string why = vorla::CheckInstallProperties(p);
    // Said here as well: not every installer writes an error action's text to its log.
    if (!why.empty()) Log(install, why);
    MsiSetPropertyW(install, L"VORLA_REFUSED", Wide(why).c_str());
    return ERROR_SUCCESS;
}

// Deferred, as the system: registers the task from the definition built into
// this DLL (never from a file the task's account can change), written to a new
// private folder for schtasks and removed after it. Its data is INSTALLDIR,
// TASKACCOUNT, WATCHDIR and LIMITMB joined by "|", which none of them can hold;
// they are checked again, so that nothing unchecked reaches the task.
extern "C" UINT __stdcall RegisterTask(MSIHANDLE install) {
    const std::string data = Utf8(Property(install, L"CustomActionData"));
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t bar = data.find('|', at);
        parts.push_back(data.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    if (parts.size() != 4) {
        Log(install, "vorla: the task's data is not INSTALLDIR|TASKACCOUNT|WATCHDIR|LIMITMB.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const vorla::InstallProperties p = {parts[0], parts[1], parts[2], parts[3]};
    if (const std::string why = vorla::CheckInstallProperties(p); !why.empty() || p.taskAccount.empty()) {
        Log(install, why.empty() ? "vorla: no task account." : why, true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::string filled = vorla::FillTaskXml(kTaskTemplate, p);
    if (filled.empty()) {
        Log(install, "vorla: the packaged task definition is not the one this installer fills.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring system = SystemFolder();
    const std::wstring folder = MakePrivateFolder();
    if (system.empty() || folder.empty()) {
        Log(install, "vorla: cannot make a private folder for the task definition.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring file = folder + L"task.xml";
    long code = -2;
    if (WriteNewFile(file, filled)) {
        const std::wstring schtasks = system + L"schtasks.exe";
        code = Run(schtasks, L"\"" + schtasks + L"\" /Create /TN vorla /XML \"" + file + L"\" /F");
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
    if (code != 0) {
        Log(install,
            code == -2 ? "vorla: cannot write the task definition for schtasks."
                       : "vorla: schtasks did not register the task (exit code " + std::to_string(code) + ").",
            true);
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "vorla: registered the task for " + p.taskAccount + ".");
    return ERROR_SUCCESS;
}
