#pragma once
// File utilities: sizes of the entries matching a pattern, existence of a file,
// the code page's lead bytes, and deletion of a pattern through the Windows shell.
#include <windows.h>

#include <cstdint>
#include <string>

#include "../winui/handles.h"

// One directory enumeration by pattern. Every kind of entry is admitted:
// files, subdirectories, hidden and system entries, "." and "..".
class TFindEntries {
public:
    explicit TFindEntries(const std::string& pattern);

    // False when the enumeration could not start or has run out.
    bool Valid() const { return valid_; }
    const WIN32_FIND_DATAA& Current() const { return data_; }
    // Moves to the next entry; the enumeration ends at the first failure to fetch one.
    bool Next();
    void Close();

    // Whether the first entry was found, and the system's error code that
    // ended the enumeration (ERROR_NO_MORE_FILES after the last entry).
    // Meaningful once Valid() is false.
    bool Started() const { return started_; }
    DWORD EndError() const { return endError_; }

private:
    WIN32_FIND_DATAA data_{};
    winui::unique_hfind handle_;
    bool valid_ = false;
    bool started_ = false;
    DWORD endError_ = ERROR_SUCCESS;
};

// The entry's byte size from its two unsigned 32-bit halves.
std::int64_t EntrySize(const WIN32_FIND_DATAA& entry);

// Sum of the sizes of the matching entries, each entry's low 32 bits taken as
// a signed value and the sum wrapping at 32 bits. 0 when nothing matches;
// -1 when an unexpected error interrupts the enumeration.
std::int32_t GetFilesSize(const std::string& pattern);

// The same sum with full 64-bit sizes, for callers that must not be fooled by
// the wrap (a log of 2 GiB or more).
std::int64_t GetFilesSize64(const std::string& pattern);

// A directory entry of that name exists and is not a directory.
bool FileExists(const std::string& name);

// An existing directory.
bool DirectoryExists(const std::string& name);

// A byte that starts a double-byte character in the system code page: the
// byte after it, even a "\", belongs to the same character.
bool IsLeadByte(unsigned char c);

// The full path the file functions would use for `path` (against the current
// directory, "." and ".." taken away); empty when the system cannot make it.
std::string FullPathName(const std::string& path);

// Deletes everything matching the pattern through the shell, permanently,
// without questions and without showing any dialog. 1 for a blank pattern; otherwise the shell's result.
std::int32_t WinDelTree(HWND owner, const std::string& pattern);
