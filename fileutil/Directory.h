#pragma once
// A directory as the cleanup job looks at it: whether a listing saw it whole,
// the names that one listing gives, whether its tree may be handed to the
// shell, its files deleted one by one where they are, and the process's
// current directory moved into it for a while.
#include <windows.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "ComDOS.h"

// The listing saw the whole directory: it ran out of entries, or found none in
// a directory that exists (a drive's empty root has no "." and ".."). A
// directory that is missing, too long for these functions or closed to us was
// never measured.
bool ListedWhole(const TFindEntries& found, const std::string& dir);

bool IsSubdirectory(const WIN32_FIND_DATAA& entry);

// Wine's shell keeps paths in buffers of MAX_PATH characters. One that does
// not fit is lost, and the shell goes on relative to the current directory:
// deleting there, or, inside the directory it empties, walking into the same
// tree again until its stack runs out. A path fits when the pattern of its
// content, "\*.*", fits too.
bool FitsTheShell(const std::string& path);

// The listed entry at `path` (its directory's path and its name) leads, or
// may lead, out of its tree: a link by its listing (core/links.h), a folder
// the shell takes for a namespace junction by its name, or a read-only or
// system folder holding a desktop.ini, which can make it stand for a virtual
// folder such as the Recycle Bin. Emptying such a folder through the shell may
// delete what it leads to.
bool LeadsElsewhere(const std::string& path, const WIN32_FIND_DATAA& entry);

// The tree below `dir` (ending with its separator) may be handed to the shell:
// every path in it fits, nothing in it leads elsewhere, no name in it holds a
// control character (Windows allows none), and every subdirectory
// has a name that names it alone (a look-alike "\" would lead the walk into
// another folder than the one the shell walks). A tree that cannot be walked to
// its end (a name the code page cannot spell reaches nothing) is not known to
// be so: the shell, which sees the real names, walks it all the same. Each
// level keeps its enumeration open while it walks the level below: a few
// hundred at most, as the first path that does not fit ends the walk.
bool TreeFitsTheShell(const std::string& dir);

// The path the system resolves `path` to, links on the way followed, from
// the root of its volume (no drive: it is the same for a directory and its
// files), in UTF-16 as the system keeps it; empty when the system cannot tell.
std::wstring ResolvedPathName(const std::string& path);

// Deletes the file `dir` + `name` only when that name leads to the file
// itself, and through the handle that was checked, so that nothing swapped in
// between is deleted: opened without following a link where the system can,
// not a link by its tag, and the opened file's own resolved path is exactly
// `dirResolved` (ResolvedPathName of `dir`; none known: nothing is deleted) plus the name
// (a path that differs in case alone leads elsewhere on Linux). Wine
// follows a Unix link to a file whatever it is asked, and lists it as a plain
// file: only the path it resolves to tells it. True when the system took the
// deletion.
//
// `open` opens a path for the deletion (OpenForDeletion); a test hands in its
// own to give the check a handle of another file than the name says, as a
// name swapped between the open and the check would.
using DeletionOpener = HANDLE (*)(const std::string& path);
HANDLE OpenForDeletion(const std::string& path);
bool DeleteFileInPlace(const std::string& dir, const std::wstring& dirResolved, const std::string& name,
                       DeletionOpener open = OpenForDeletion);

// The entries of one directory, learnt from one listing of it instead of one
// lookup per entry: under Wine, asking for a name that is gone scans the whole
// directory, which would make the pass grow with the square of the
// directory's size. Names are kept as the listing gives them, so that an
// entry whose name the code page cannot spell is still found by that name,
// and compared exactly: where the file system tells case apart (Linux under
// Wine), "data.txt" is another file than "Data.txt", and one staying says
// nothing of the other.
class TEntryNames {
public:
    explicit TEntryNames(const std::string& directory) {
        TFindEntries found(directory + "*.*");
        for (; found.Valid(); found.Next()) {
            const WIN32_FIND_DATAA& entry = found.Current();
            const std::string_view name = entry.cFileName;
            const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (isDirectory && (name == "." || name == "..")) continue;
            // A link to a file is no file of the directory's own to delete.
            const bool plainFile = !isDirectory && !LeadsElsewhere(directory + entry.cFileName, entry);
            (plainFile ? files_ : others_).insert(entry.cFileName);
        }
        whole_ = ListedWhole(found, directory);
    }

    // A file listed as a plain one, not a link.
    bool HasFile(const std::string& name) const { return files_.count(name) != 0; }
    bool Has(const std::string& name) const { return HasFile(name) || others_.count(name) != 0; }
    bool Empty() const { return files_.empty() && others_.empty(); }
    // False when the listing failed before its end: then an entry may be there unseen.
    bool Whole() const { return whole_; }

private:
    std::unordered_set<std::string> files_;
    std::unordered_set<std::string> others_;
    bool whole_ = false;
};

// The process's current directory set to another for as long as this lives,
// then set back, also when the job fails.
class TCurrentDirectory {
public:
    explicit TCurrentDirectory(const std::string& dir) {
        const DWORD size = ::GetCurrentDirectoryA(0, nullptr);
        if (size == 0) return;
        std::string saved(size, '\0');
        const DWORD length = ::GetCurrentDirectoryA(size, saved.data());
        // Without the way back, the current directory is not moved at all.
        if (length == 0 || length >= size) return;
        saved.resize(length);
        if (!::SetCurrentDirectoryA(dir.c_str())) return;
        saved_ = std::move(saved);
        entered_ = true;
    }
    ~TCurrentDirectory() {
        // Best effort: should the way back fail, the process stays inside the directory.
        if (entered_) ::SetCurrentDirectoryA(saved_.c_str());
    }
    TCurrentDirectory(const TCurrentDirectory&) = delete;
    TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

    bool Entered() const { return entered_; }

private:
    std::string saved_;
    bool entered_ = false;
};
