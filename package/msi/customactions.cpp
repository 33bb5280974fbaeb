// The installer's own steps that its tables cannot express: the properties
// checked before anything is installed, and the task registered from the
// definition built into this DLL, filled with the task's account, folder,
// directory and limit. Loaded by the installer from the package, never
// installed.
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "core/installprops.h"
#include "tasktemplate.h"
#include "winui/systemtext.h"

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

// Names as Windows compares them: ordinally, without regard to case.
bool SameName(std::string_view a, std::string_view b) {
    const std::wstring x = Wide(std::string(a)), y = Wide(std::string(b));
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

bool InCodePage(std::string_view text) {
    return winui::ExactAnsi(Wide(std::string(text))).has_value();
}

// `path` as Windows names it: full (GetFullPathNameW), and long
// (GetLongPathNameW) for as much of it as exists, the rest as given. A short
// name such as PROGRA~1 and its long one are then the same text.
std::wstring FullAndLong(const std::wstring& path) {
    if (path.empty()) return path;
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    std::wstring head = full, tail;
    for (;;) {
        std::wstring found(MAX_PATH, L'\0');
        n = GetLongPathNameW(head.c_str(), found.data(), static_cast<DWORD>(found.size()));
        if (n >= found.size()) {
            found.resize(n);
            n = GetLongPathNameW(head.c_str(), found.data(), static_cast<DWORD>(found.size()));
        }
        if (n != 0 && n < found.size()) {
            found.resize(n);
            if (found.back() != L'\\') found += L'\\';
            return found + tail;
        }
        // The last name goes to the part that is not there (yet).
        std::size_t end = head.size();
        while (end > 0 && head[end - 1] == L'\\') --end;
        const std::size_t slash = end == 0 ? std::wstring::npos : head.rfind(L'\\', end - 1);
        if (slash == std::wstring::npos || slash < 2) return full;
        tail = head.substr(slash + 1) + tail;
        head.resize(slash + 1);
    }
}

// The full path of what `handle` is open on, as the system reached it, every
// link on the way followed, on a drive ("C:\\..."); empty when it is not on
// one (a network share) or the system cannot tell.
std::wstring FinalPath(HANDLE handle) {
    std::wstring found(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(handle, found.data(), static_cast<DWORD>(found.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= found.size()) {
        found.resize(n + 1);
        n = GetFinalPathNameByHandleW(handle, found.data(), static_cast<DWORD>(found.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= found.size()) return {};
    found.resize(n);
    if (found.rfind(L"\\\\?\\", 0) == 0) found.erase(0, 4);
    if (found.size() < 3 || found[1] != L':' || found[2] != L'\\') return {};
    return found;
}

// `path` (full, ending with "\") as the system finally opens it: the part
// that exists with every link, junction and substituted drive on the way
// followed, the rest as given. Empty when that part cannot be opened or is
// not on a drive (a network share).
std::wstring Followed(const std::wstring& path) {
    std::wstring head = path, tail;
    for (;;) {
        // A folder is opened without its "\", a drive's root with it.
        const std::wstring name = head.size() > 3 ? head.substr(0, head.size() - 1) : head;
        const HANDLE handle =
            CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            std::wstring found = FinalPath(handle);
            CloseHandle(handle);
            if (found.empty()) return {};
            if (found.back() != L'\\') found += L'\\';
            return found + tail;
        }
        if (head.size() <= 3) return {};
        const std::size_t slash = head.rfind(L'\\', head.size() - 2);
        if (slash == std::wstring::npos || slash < 2) return {};
        tail = head.substr(slash + 1) + tail;
        head.resize(slash + 1);
    }
}

// Under Wine, the Unix path of `path` written with "\" after a name of its own
// ("unix:\srv\wine\dosdevices\c:\windows\"), so that a folder that holds a
// Wine prefix shows as one that holds its Windows folder: Wine reaches that
// as C:\windows\ alone, Z:\srv\wine\ holds it from above. Empty on Windows.
std::string UnixName(const std::string& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    static const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixFileName || path.empty()) return {};
    char* found = unixFileName(Wide(path).c_str());
    if (!found) return {};
    std::string name = found;
    HeapFree(GetProcessHeap(), 0, found);
    if (name.empty() || name[0] != '/') return {};
    for (char& c : name) c = c == '/' ? '\\' : c;
    return vorla::WithTrailingBackslash("unix:" + name);
}

// Where the system finally reaches each folder above `unixName` (see
// UnixName), every link followed, from the nearest up: Wine names a prefix's
// folders by the path it was given, which may pass through a link
// ("unix:\home\bob\.wine\..." when /home leads to /var/home): what holds
// them shows only where that leads (Z:\var\home\bob\).
std::vector<std::string> FoldersAbove(const std::string& unixName) {
    const std::string_view unix = "unix:";
    std::vector<std::string> found;
    if (unixName.rfind(unix, 0) != 0) return found;
    std::string above = unixName.substr(unix.size());
    while (!above.empty() && above.back() == '\\') above.pop_back();
    // Up to the folder below the Unix root, which holds everything and is refused as a drive's root.
    for (std::size_t slash = above.rfind('\\'); slash != std::string::npos && slash > 0; slash = above.rfind('\\')) {
        above.resize(slash);
        const HANDLE handle = CreateFileW(Wide("\\\\?\\unix" + above).c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        const std::wstring final = FinalPath(handle);
        CloseHandle(handle);
        if (!final.empty()) found.push_back(vorla::WithTrailingBackslash(Utf8(final)));
    }
    return found;
}

// Whether the drive of `path` ("D:\\...") is one of this machine's: not a
// network drive, whose folders are the server's to name.
bool OnLocalDrive(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return false;
    const wchar_t drive[] = {static_cast<wchar_t>(path[0]), L':', L'\0'};
    wchar_t device[MAX_PATH] = L"";
    if (QueryDosDeviceW(drive, device, MAX_PATH) == 0) return false;
    const std::wstring target = device;
    for (const wchar_t* network : {L"\\Device\\Mup", L"\\Device\\LanmanRedirector", L"\\??\\UNC\\"}) {
        if (target.rfind(network, 0) == 0) return false;
    }
    const wchar_t root[] = {drive[0], L':', L'\\', L'\0'};
    return GetDriveTypeW(root) != DRIVE_REMOTE;
}

std::string FolderProperty(const std::wstring& folder) {
    return folder.empty() ? std::string() : vorla::WithTrailingBackslash(Utf8(FullAndLong(folder)));
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK) folder = FolderProperty(path);
    CoTaskMemFree(path);
    return folder;
}

// A text value of HKLM, environment variables expanded; `view` chooses the registry's view.
std::wstring MachineText(const wchar_t* key, const wchar_t* name, REGSAM view = 0) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
    wchar_t value[MAX_PATH + 1];
    DWORD size = sizeof value;
    const LONG rc = RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size);
    RegCloseKey(opened);
    return rc == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
}

std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    const std::string out = Utf8(text);
    LocalFree(text);
    return out;
}

// The SID of the account running this action (the installing one, or SYSTEM).
std::string OwnSid() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
        sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    }
    CloseHandle(token);
    return sid;
}

// The name the system gives the account `sid` ("PC1\vorla-task"), or empty.
std::string AccountName(const std::string& sid) {
    PSID binary = nullptr;
    if (!ConvertStringSidToSidW(Wide(sid).c_str(), &binary)) return {};
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    std::string found;
    if (LookupAccountSidW(nullptr, binary, name, &nameSize, domain, &domainSize, &use)) {
        found = Utf8(domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name));
    }
    LocalFree(binary);
    return found;
}

// What the system says `sid` is (a SID_NAME_USE), 0 when it does not know it.
int SidUse(PSID sid) {
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    return LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) ? static_cast<int>(use) : 0;
}

// The folders of this machine that vorla's must never be, full and long like
// the properties, each also as the system reaches it (through a substituted
// or mapped drive, or one of Wine's), and the names of its service accounts
// in its own language; and TASKACCOUNT resolved, once, to its SID.
vorla::InstallSystem ThisSystem(const std::string& taskAccount) {
    using Rule = vorla::SystemFolder::Rule;
    vorla::InstallSystem s;
    s.sameName = SameName;
    s.inCodePage = InCodePage;
    s.resolvesAccounts = true;
    s.windows = KnownFolder(FOLDERID_Windows);
    if (s.windows.empty()) {
        wchar_t windows[MAX_PATH];
        const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
        if (n > 0 && n < MAX_PATH) s.windows = FolderProperty(std::wstring(windows, n));
    }
    const wchar_t* const current = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const wchar_t* const profiles = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    // A 32-bit program is shown the x86 folder for both: the 64-bit ones come from the 64-bit view.
    wchar_t w6432[MAX_PATH] = L"";
    const DWORD e = GetEnvironmentVariableW(L"ProgramW6432", w6432, MAX_PATH);
    for (const std::string& folder :
         {KnownFolder(FOLDERID_ProgramFiles), KnownFolder(FOLDERID_ProgramFilesX86),
          KnownFolder(FOLDERID_ProgramFilesX64),
          FolderProperty(MachineText(current, L"ProgramFilesDir", KEY_WOW64_64KEY)),
          FolderProperty(MachineText(current, L"ProgramFilesDir (x86)", KEY_WOW64_64KEY)),
          FolderProperty(e > 0 && e < MAX_PATH ? std::wstring(w6432, e) : std::wstring())}) {
        if (!folder.empty()) s.programs.push_back(folder);
    }
    // What is shared by every program: nothing in it is vorla's to empty or to take.
    for (const std::string& folder :
         {KnownFolder(FOLDERID_ProgramFilesCommon), KnownFolder(FOLDERID_ProgramFilesCommonX86),
          KnownFolder(FOLDERID_ProgramFilesCommonX64),
          FolderProperty(MachineText(current, L"CommonFilesDir", KEY_WOW64_64KEY)),
          FolderProperty(MachineText(current, L"CommonFilesDir (x86)", KEY_WOW64_64KEY))}) {
        if (!folder.empty()) s.more.push_back({folder, "Common Files", Rule::Tree});
    }
    for (const std::string& folder :
         {KnownFolder(FOLDERID_ProgramData), FolderProperty(MachineText(profiles, L"ProgramData"))}) {
        if (folder.empty()) continue;
        s.data.push_back(folder);
        s.more.push_back({folder + "Microsoft\\", "ProgramData\\Microsoft", Rule::Tree});
    }
    s.profiles = KnownFolder(FOLDERID_UserProfiles);
    if (std::string listed = FolderProperty(MachineText(profiles, L"ProfilesDirectory"));
        !listed.empty() && listed != s.profiles) {
        s.more.push_back({listed, "the folder of the users' profiles", Rule::Profiles});
    }
    for (const wchar_t* name : {L"Default", L"Public"}) {
        if (std::string folder = FolderProperty(MachineText(profiles, name)); !folder.empty()) {
            s.profileRoots.push_back(folder);
        }
    }
    for (const std::string& folder : {KnownFolder(FOLDERID_Public), KnownFolder(FOLDERID_Profile)}) {
        if (!folder.empty()) s.profileRoots.push_back(folder);
    }
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, profiles, 0, KEY_READ, &list) == ERROR_SUCCESS) {
        wchar_t sid[256];
        for (DWORD i = 0;; ++i) {
            DWORD size = 256;
            if (RegEnumKeyExW(list, i, sid, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            const std::wstring key = std::wstring(profiles) + L"\\" + sid;
            if (std::string folder = FolderProperty(MachineText(key.c_str(), L"ProfileImagePath")); !folder.empty()) {
                s.profileRoots.push_back(folder);
            }
        }
        RegCloseKey(list);
    }
    // Each profile's AppData, and its own folders (Desktop, Documents, ...)
    // named as they are in the installing account's profile.
    const std::string own = KnownFolder(FOLDERID_Profile);
    std::vector<std::string> relative;
    for (REFKNOWNFOLDERID id : {FOLDERID_Desktop, FOLDERID_Documents, FOLDERID_Downloads, FOLDERID_Music,
                                FOLDERID_Pictures, FOLDERID_Videos}) {
        const std::string folder = KnownFolder(id);
        if (!own.empty() && folder.size() > own.size() && vorla::IsSameOrInside(folder, own, SameName)) {
            relative.push_back(folder.substr(own.size()));
        }
    }
    for (const std::string& root : std::vector<std::string>(s.profileRoots)) {
        s.more.push_back({root + "AppData\\", "a user's AppData", Rule::Tree});
        for (const std::string& name : relative) {
            s.more.push_back({root + name,
                              "a user's own folder: Desktop, Documents, Downloads, Music, Pictures or Videos",
                              Rule::Same});
        }
    }
    // Each of them also where the system reaches it: under Wine, a drive
    // W: mapped to C:\windows makes every path in it W:\...
    for (const vorla::SystemFolder& folder : vorla::SystemFolders(s)) {
        const std::string there = Utf8(Followed(Wide(folder.path)));
        if (!there.empty() && !SameName(there, folder.path)) s.more.push_back({there, folder.what, folder.rule});
    }
    for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-19", L"S-1-5-20"}) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidW(text, &sid)) continue;
        wchar_t name[256], domain[256];
        DWORD nameSize = 256, domainSize = 256;
        SID_NAME_USE use;
        if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
            s.serviceAccountNames.push_back(Utf8(name));
            s.serviceAccountNames.push_back(Utf8(std::wstring(domain) + L"\\" + name));
        }
        LocalFree(sid);
    }
    // What the account is to this system: a SID written in any form, or a name
    // it knows; the name exactly as given, never a copy in the code page.
    const std::wstring account = Wide(taskAccount);
    const auto isGroup = [](int use) {
        return use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup;
    };
    PSID sid = nullptr;
    if (!account.empty() && ConvertStringSidToSidW(account.c_str() + (account[0] == L'*'), &sid)) {
        s.taskAccountSid = SidText(sid);
        s.taskAccountUse = SidUse(sid);
        LocalFree(sid);
    } else if (!account.empty()) {
        BYTE found[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof found, domainSize = 256;
        wchar_t domain[256];
        SID_NAME_USE use;
        if (LookupAccountNameW(nullptr, account.c_str(), found, &size, domain, &domainSize, &use)) {
            s.taskAccountSid = SidText(found);
            s.taskAccountUse = static_cast<int>(use);
        }
    }
    s.taskAccountIsGroup = isGroup(s.taskAccountUse);
    return s;
}

// Whether the file `path` is a link, or one name of a file that has others
// (a hard link), or cannot be looked at: Wine follows a Unix link to a file
// whatever it is asked, so only the path it reaches tells it from the file
// `reached` (the folder's own path, followed, and the name).
bool LeadsElsewhere(const std::wstring& path, const std::wstring& reached) {
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    BY_HANDLE_FILE_INFORMATION info;
    const bool plain = GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && info.nNumberOfLinks == 1;
    const std::wstring final = FinalPath(file);
    CloseHandle(file);
    return !plain || final.empty() || !SameName(Utf8(final), Utf8(reached));
}

// INSTALLDIR (ending with "\") as it is when it exists, looked at without
// following a link; false when it is not there.
bool LookAtExisting(const std::wstring& dir, vorla::ExistingFolder& folder) {
    // Looked up with the "\" at its end, a link is followed (measured under Wine).
    const std::wstring name = dir.substr(0, dir.size() - 1);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        folder.notPlain = true;  // there, but not to be looked at: not taken
        return true;
    }
    folder.notPlain = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder.notPlain) return true;
    const HANDLE handle =
        CreateFileW(name.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            folder.notPlain = true;
        }
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &sd) == ERROR_SUCCESS) {
            // As the installer leaves it, or as the account installing made it.
            folder.ownedByAdministrators = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                           IsWellKnownSid(owner, WinLocalSystemSid) || SidText(owner) == OwnSid();
            LocalFree(sd);
        }
        CloseHandle(handle);
    }
    WIN32_FIND_DATAW found;
    const HANDLE list = FindFirstFileW((dir + L"*").c_str(), &found);
    if (list == INVALID_HANDLE_VALUE) {
        folder.notPlain = true;
        return true;
    }
    const std::wstring reached = Followed(dir);
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        folder.entries.push_back(Utf8(name) + ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : ""));
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && LeadsElsewhere(dir + name, reached + name)) {
            folder.links.push_back(Utf8(name));
        }
    } while (FindNextFileW(list, &found));
    FindClose(list);
    return true;
}

}  // namespace

// Immediate, early in both sequences: the folders are made full and long with
// their trailing "\", and VORLA_REFUSED says what is wrong, for the error
// action that ends the install before anything has changed: before
// CostFinalize, InstallValidate, and CreateFolders, where the folder's
// permissions are set.
extern "C" UINT __stdcall CheckProperties(MSIHANDLE install) {
    vorla::InstallProperties p;
    p.installDir = vorla::WithTrailingBackslash(Utf8(Property(install, L"INSTALLDIR")));
    p.taskAccount = Utf8(Property(install, L"TASKACCOUNT"));
    p.watchDir = vorla::WithTrailingBackslash(Utf8(Property(install, L"WATCHDIR")));
    p.limitMb = Utf8(Property(install, L"LIMITMB"));
    // The text as given first: what names another folder once made full (a
    // ".." part, a drive's root hidden) is refused as written.
    std::string why = vorla::CheckInstallProperties(p);
    vorla::InstallSystem system;
    std::string reached;
    if (why.empty()) {
        p.installDir = FolderProperty(Wide(p.installDir));
        p.watchDir = FolderProperty(Wide(p.watchDir));
        system = ThisSystem(p.taskAccount);
        // What the system says the account is comes last, once the folders are judged where they lead.
        system.resolvesAccounts = false;
        why = vorla::CheckInstallProperties(p, system);
        system.resolvesAccounts = true;
    }
    if (vorla::ExistingFolder folder; why.empty() && LookAtExisting(Wide(p.installDir), folder)) {
        why = vorla::ExistingInstallDirProblem(p.installDir, folder, SameName);
    }
    // Then the folders as the system reaches them: a link or junction on the
    // way ("C:\Documents and Settings\bob\" is a profile) can lead into a
    // system folder, or one folder into the other.
    if (why.empty()) {
        vorla::InstallProperties followed = p;
        const std::pair<const char*, std::string*> folders[] = {{"INSTALLDIR", &followed.installDir},
                                                                {"WATCHDIR", &followed.watchDir}};
        for (const auto& [name, folder] : folders) {
            if (folder->empty() || !why.empty()) continue;
            const std::string there = Utf8(Followed(Wide(*folder)));
            // What cannot be followed cannot be checked: a network drive, a
            // drive the system cannot name, a link out of every drive.
            if (there.empty() || !OnLocalDrive(*folder)) {
                why = "vorla: " + std::string(name) + "=\"" + *folder +
                      "\" leads where the installer cannot follow it (a network drive, or a link or drive whose "
                      "final path the system cannot give): it refuses a folder it cannot check.";
                continue;
            }
            if (const std::string unix = UnixName(there); !unix.empty()) {
                // Only what holds one: a folder that is one is judged below, where it leads.
                for (const vorla::SystemFolder& held : vorla::SystemFolders(system)) {
                    const std::string heldUnix = UnixName(held.path);
                    bool holds = vorla::IsSameOrInside(heldUnix, unix, SameName) &&
                                 !vorla::IsSameOrInside(unix, heldUnix, SameName);
                    // Or one of the folders above it, where a link on the way leads.
                    for (const std::string& above : FoldersAbove(heldUnix)) {
                        holds = holds || vorla::IsSameOrInside(above, there, SameName);
                    }
                    if (holds) {
                        why = vorla::HoldsSystemFolderProblem(name, *folder, held.path);
                        break;
                    }
                }
                if (!why.empty()) continue;
            }
            if (vorla::IsSameOrInside(there, *folder, SameName) && vorla::IsSameOrInside(*folder, there, SameName)) {
                continue;
            }
            Log(install, "vorla: " + std::string(name) + "=\"" + *folder + "\" leads to \"" + there + "\".");
            *folder = there;
        }
        if (why.empty()) why = vorla::CheckInstallProperties(followed, system);
        // The folder as checked, where the grant finds it again by its open handle.
        if (why.empty()) reached = followed.installDir;
    }
    // The task and the folder's permissions get the account checked, as its SID.
    if (why.empty() && !p.taskAccount.empty()) {
        p.taskAccount = "*" + system.taskAccountSid;
        MsiSetPropertyW(install, L"TASKACCOUNT", Wide(p.taskAccount).c_str());
    }
    MsiSetPropertyW(install, L"INSTALLDIR", Wide(p.installDir).c_str());
    MsiSetPropertyW(install, L"VORLA_INSTALLDIR_REACHED", Wide(reached).c_str());
    if (!p.watchDir.empty()) MsiSetPropertyW(install, L"WATCHDIR", Wide(p.watchDir).c_str());
    // Said here as well: not every installer writes an error action's text to its log.
    if (!why.empty()) Log(install, why);
    MsiSetPropertyW(install, L"VORLA_REFUSED", Wide(why).c_str());
    return ERROR_SUCCESS;
}

// INSTALLDIR's own permissions, as the installer's permission table gives
// them (BuildMsi.cmake): owner Administrators, nothing inherited,
// Administrators and SYSTEM full control, Users read and execute.
constexpr wchar_t kInstallFolderSddl[] = L"O:BAG:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// Deferred, as the system, just before CreateFolders: the installer makes
// INSTALLDIR itself, with its permissions from the start. CreateDirectoryW
// makes nothing where any name is, a link included, so what was put there
// after the check at the start (a junction to a system folder, a folder of
// someone else's) is found here, and is taken only when it holds vorla, as
// then. Its data is INSTALLDIR, with its "\".
extern "C" UINT __stdcall MakeInstallFolder(MSIHANDLE install) {
    const std::wstring dir = Property(install, L"CustomActionData");
    if (dir.size() < 4 || dir.back() != L'\\') {
        Log(install, "vorla: the folder's data is not INSTALLDIR.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring name = dir.substr(0, dir.size() - 1);
    // The folders above it, as the installer would make them.
    for (std::size_t at = name.find(L'\\', 3); at != std::wstring::npos; at = name.find(L'\\', at + 1)) {
        CreateDirectoryW(name.substr(0, at).c_str(), nullptr);
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kInstallFolderSddl, SDDL_REVISION_1, &sd, nullptr)) {
        Log(install, "vorla: cannot make the folder's permissions.", true);
        return ERROR_INSTALL_FAILURE;
    }
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
    const bool made = CreateDirectoryW(name.c_str(), &sa);
    const DWORD error = GetLastError();
    LocalFree(sd);
    if (made) return ERROR_SUCCESS;
    std::string why = "vorla: cannot make INSTALLDIR=\"" + Utf8(dir) + "\" (error " + std::to_string(error) + ").";
    if (vorla::ExistingFolder folder; error == ERROR_ALREADY_EXISTS && LookAtExisting(dir, folder)) {
        why = vorla::ExistingInstallDirProblem(Utf8(dir), folder, SameName);
    }
    if (why.empty()) return ERROR_SUCCESS;
    Log(install, why, true);
    return ERROR_INSTALL_FAILURE;
}

// Runs `line` with `program` while INSTALLDIR (`dir`, ending with "\") is
// held open, once, as it was checked: the folder itself, not a link or
// junction in its place (opened without following one), a folder, and the
// one the system reaches where `reached` (the checked folder, every link on
// the way followed) says. It is held without letting anyone delete or rename
// it, so that the task's account, which may already have Modify there (a
// repair, an upgrade), cannot put a junction to a system folder in its place
// before the command is done. Refused with a line of the log, and a failure,
// before anything is run.
extern "C" UINT __stdcall GrantOnHeldFolder(MSIHANDLE install, LPCWSTR dir, LPCWSTR reached, LPCWSTR program,
                                            LPCWSTR line) {
    const std::wstring folder = dir;
    if (folder.size() < 4 || folder.back() != L'\\') {
        Log(install, "vorla: the grant's data is not INSTALLDIR.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::string given = Utf8(folder);
    // Listing access, so that the system keeps the share mode of the handle:
    // one opened for its attributes alone would let a delete through.
    const std::wstring name = folder.substr(0, folder.size() - 1);
    const HANDLE held =
        CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        Log(install,
            "vorla: cannot hold INSTALLDIR=\"" + given + "\" open for the grant (error " + std::to_string(error) +
                "): the installer gives permissions only to a folder it holds as checked.",
            true);
        return ERROR_INSTALL_FAILURE;
    }
    // Wine opens where a Unix link leads whatever it is asked, and shows the
    // link only by its name: the name is looked at too, once the folder is
    // held (a plain folder held stays where its name is).
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD named = GetFileAttributesW(name.c_str());
    const auto plain = [](DWORD attributes) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    };
    vorla::ExistingFolder seen;
    seen.notPlain = !GetFileInformationByHandle(held, &info) || !plain(info.dwFileAttributes) ||
                    named == INVALID_FILE_ATTRIBUTES || !plain(named);
    std::string why;
    if (seen.notPlain) {
        why = vorla::ExistingInstallDirProblem(given, seen, SameName);
    } else if (const std::wstring final = FinalPath(held);
               final.empty() || !SameName(vorla::WithTrailingBackslash(Utf8(final)), Utf8(reached))) {
        why = "vorla: INSTALLDIR=\"" + given + "\" now leads to \"" + Utf8(final) + "\", not to \"" + Utf8(reached) +
              "\" as checked: the installer gives permissions only to a folder it makes or one that holds vorla.";
    }
    long code = 0;
    if (why.empty()) code = Run(program, line);
    CloseHandle(held);
    if (!why.empty()) {
        Log(install, why, true);
        return ERROR_INSTALL_FAILURE;
    }
    if (code != 0) {
        Log(install, "vorla: icacls did not set the folder's permissions (exit code " + std::to_string(code) + ").",
            true);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

// Deferred, as the system, after CreateFolders and InstallFiles: the folder's
// permissions as install-folder.cmd sets them (nothing inherited,
// Administrators and SYSTEM full control, the task's account Modify, Users
// read and execute), set by icacls on the folder held as checked (see
// GrantOnHeldFolder), /L so that it acts on the name itself. Its data is
// INSTALLDIR, the folder as checked, and TASKACCOUNT (the checked SID, "*"
// before it) joined by "|", which none of them can hold.
extern "C" UINT __stdcall GrantTaskAccount(MSIHANDLE install) {
    const std::wstring data = Property(install, L"CustomActionData");
    std::vector<std::wstring> parts;
    for (std::size_t at = 0;;) {
        const std::size_t bar = data.find(L'|', at);
        parts.push_back(data.substr(at, bar == std::wstring::npos ? std::wstring::npos : bar - at));
        if (bar == std::wstring::npos) break;
        at = bar + 1;
    }
    PSID sid = nullptr;
    const bool valid = parts.size() == 3 && parts[0].find(L'"') == std::wstring::npos && parts[1].size() > 3 &&
                       parts[2].size() > 1 && parts[2][0] == L'*' && ConvertStringSidToSidW(parts[2].c_str() + 1, &sid);
    // One SID, written as the system writes it: nothing else reaches the command line.
    const bool oneSid = valid && Wide(SidText(sid)) == parts[2].substr(1);
    if (sid) LocalFree(sid);
    if (!oneSid) {
        Log(install, "vorla: the grant's data is not INSTALLDIR|the folder as checked|TASKACCOUNT.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring system = SystemFolder();
    if (system.empty()) {
        Log(install, "vorla: cannot find the system folder for icacls.", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::wstring icacls = system + L"icacls.exe";
    // "\." names the folder without the "\" that would escape the closing quote.
    const std::wstring line = L"\"" + icacls + L"\" \"" + parts[0] +
                              L".\" /inheritance:r /grant:r \"*S-1-5-32-544:(OI)(CI)F\" \"*S-1-5-18:(OI)(CI)F\" \"" +
                              parts[2] + L":(OI)(CI)M\" \"*S-1-5-32-545:(OI)(CI)RX\" /L";
    return GrantOnHeldFolder(install, parts[0].c_str(), parts[1].c_str(), icacls.c_str(), line.c_str());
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
    vorla::InstallProperties p = {parts[0], parts[1], parts[2], parts[3]};
    const vorla::InstallSystem machine = ThisSystem(p.taskAccount);
    if (const std::string why = vorla::CheckInstallProperties(p, machine); !why.empty() || p.taskAccount.empty()) {
        Log(install, why.empty() ? "vorla: no task account." : why, true);
        return ERROR_INSTALL_FAILURE;
    }
    // The task runs as the SID checked, never as a name looked up again.
    p.taskAccount = machine.taskAccountSid;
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
    Log(install,
        "vorla: registered the task for " + AccountName(machine.taskAccountSid) + " (" + machine.taskAccountSid + ").");
    return ERROR_SUCCESS;
}
