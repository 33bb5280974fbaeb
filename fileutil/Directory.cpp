#include "Directory.h"

#include <string_view>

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

bool TreeFitsTheShell(const std::string& dir) {
    TFindEntries found(dir + "*.*");
    for (; found.Valid(); found.Next()) {
        const WIN32_FIND_DATAA& entry = found.Current();
        const std::string_view name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir + entry.cFileName;
        if (!FitsTheShell(path)) return false;
        if (IsSubdirectory(entry) && !TreeFitsTheShell(path + "\\")) return false;
    }
    return ListedWhole(found, dir);
}
