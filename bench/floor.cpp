// The least any program can do for the cleanup job: one enumeration of the
// directory's entries with their sizes summed, then the shell's deletion of
// the pattern with the very request the job makes. No log, no window, no
// message processing: what vorla costs above this is its own.
//
//   vorla_floor.exe DIRECTORY\     exit code: the shell's result, 2 when no directory is given
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 2 || !__argv[1][0]) return 2;
    const std::string pattern = std::string(__argv[1]) + "*.*";

    WIN32_FIND_DATAA entry{};
    std::int64_t total = 0;
    HANDLE found = ::FindFirstFileA(pattern.c_str(), &entry);
    if (found != INVALID_HANDLE_VALUE) {
        do {
            total +=
                static_cast<std::int64_t>((static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
        } while (::FindNextFileA(found, &entry));
        ::FindClose(found);
    }

    std::string source = pattern;
    source.push_back('\0');
    SHFILEOPSTRUCTA request{};
    request.wFunc = FO_DELETE;
    request.pFrom = source.c_str();
    request.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_NOCONFIRMMKDIR;
    request.lpszProgressTitle = "Rimozione file in corso, attendere...";
    const int result = ::SHFileOperationA(&request);
    // A negative sum cannot come from a real directory; returning on it keeps the sum computed.
    return total < 0 ? 3 : result;
}
