// The installer's own steps that its tables cannot express: the properties
// checked before anything is installed, and the task definition written with
// the task's account, folder, directory and limit. Loaded by the installer
// from the package, never installed.
#include <windows.h>
// After windows.h, whose types they use.
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "core/installprops.h"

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

bool ReadFileBytes(const std::wstring& path, std::string& out) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1 << 20);
    if (ok) {
        out.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, out.data(), static_cast<DWORD>(out.size()), &read, nullptr) && read == out.size();
    }
    CloseHandle(file);
    return ok;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    return CloseHandle(file) && ok;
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

// Deferred, as the system: writes vorla-task-installed.xml beside vorla.exe
// from the installed vorla-task.xml. Its data is INSTALLDIR, TASKACCOUNT,
// WATCHDIR and LIMITMB joined by "|", which none of them can hold; they are
// checked again, so that nothing unchecked reaches the task.
extern "C" UINT __stdcall WriteTaskXml(MSIHANDLE install) {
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
    const std::wstring dir = Wide(p.installDir);
    std::string xml;
    if (!ReadFileBytes(dir + L"vorla-task.xml", xml)) {
        Log(install, "vorla: cannot read " + p.installDir + "vorla-task.xml.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::string filled = vorla::FillTaskXml(xml, p);
    if (filled.empty()) {
        Log(install, "vorla: " + p.installDir + "vorla-task.xml is not the task definition this installer fills.",
            true);
        return ERROR_INSTALL_FAILURE;
    }
    if (!WriteFileBytes(dir + L"vorla-task-installed.xml", filled)) {
        Log(install, "vorla: cannot write " + p.installDir + "vorla-task-installed.xml.", true);
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "vorla: wrote " + p.installDir + "vorla-task-installed.xml for " + p.taskAccount + ".");
    return ERROR_SUCCESS;
}
