#include "Directory.h"

#include <string_view>
#include <vector>

#include "../core/links.h"
#include "../core/textutil.h"

bool ListedWhole(const TFindEntries& found, const std::string& dir) {
    const DWORD end = found.EndError();
    if (found.Started()) return end == ERROR_NO_MORE_FILES;
    return (end == ERROR_FILE_NOT_FOUND || end == ERROR_NO_MORE_FILES) && DirectoryExists(dir);
}

bool IsSubdirectory(const WIN32_FIND_DATAA& entry) {
    const std::string_view name = entry.cFileName;
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != "." && name != "..";
}

bool FitsTheShell(const std::string& path) {
    return path.size() + 4 < MAX_PATH;
}

bool LeadsElsewhere(const std::string& path, const WIN32_FIND_DATAA& entry) {
    if (vorla::ListedAsLink(entry.dwFileAttributes, entry.dwReserved0)) return true;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if (vorla::IsNamespaceJunctionName(entry.cFileName)) return true;
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) == 0) return false;
    // A desktop.ini that cannot be looked up is not known to be absent.
    const std::string ini = path + "\\desktop.ini";
    return ini.size() >= MAX_PATH || FileExists(ini);
}

bool TreeFitsTheShell(const std::string& dir) {
    TFindEntries found(dir + "*.*");
    for (; found.Valid(); found.Next()) {
        const WIN32_FIND_DATAA& entry = found.Current();
        const std::string_view name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir + entry.cFileName;
        if (!FitsTheShell(path) || LeadsElsewhere(path, entry) || vorla::HasControlCharacter(name)) return false;
        if (!IsSubdirectory(entry)) continue;
        if (!vorla::IsPlainEntryName(name, IsLeadByte) || !TreeFitsTheShell(path + "\\")) return false;
    }
    return ListedWhole(found, dir);
}

namespace {

std::wstring ResolvedPathOf(HANDLE handle) {
    // Without the volume's name: under Wine, asking for that too costs more than the deletion.
    // Most paths fit the first buffer; a longer one is asked for again at its length.
    std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + (MAX_PATH + 8) * sizeof(WCHAR)) / sizeof(DWORD) + 1);
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, bytes)) {
        if (::GetLastError() != ERROR_MORE_DATA || info->FileNameLength > 0x10000) return {};
        buffer.resize((sizeof(FILE_NAME_INFO) + info->FileNameLength) / sizeof(DWORD) + 1);
        info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
        if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                            static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
            return {};
        }
    }
    // As the system spells it: in the code page, two folders whose names it cannot spell would
    // both be "??", and a look-alike would match the plain name.
    return std::wstring(info->FileName, info->FileNameLength / sizeof(WCHAR));
}

}  // namespace

std::wstring ResolvedPathName(const std::string& path) {
    const winui::unique_hfile opened(::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return opened ? ResolvedPathOf(opened.get()) : std::wstring();
}

HANDLE OpenForDeletion(const std::string& path) {
    return ::CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool DeleteFileInPlace(const std::string& dir, const std::wstring& dirResolved, const std::string& name,
                       DeletionOpener open) {
    // Everything below asks the handle, never the name: the name may lead elsewhere by now.
    const winui::unique_hfile file(open(dir + name));
    if (!file) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    if (vorla::ListedAsLink(tag.FileAttributes, tag.ReparseTag)) return false;
    // Without the directory's own resolved path nothing tells a link from the file: the file stays.
    if (dirResolved.empty()) return false;
    {
        std::wstring expected = dirResolved;
        if (expected.back() != L'\\') expected += L'\\';
        const int length = static_cast<int>(name.size());
        const int size = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
        if (size <= 0) return false;
        const std::size_t end = expected.size();
        expected.resize(end + static_cast<std::size_t>(size));
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, expected.data() + end, size);
        // Exactly, case too: both paths come from the same call, and where the file system tells case
        // apart (Linux under Wine) a path that differs in case alone is another file's.
        if (ResolvedPathOf(file.get()) != expected) return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}
