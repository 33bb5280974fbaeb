#pragma once
// A directory as the cleanup job looks at it: whether a listing saw it whole,
// the names that one listing gives, whether its tree fits the shell, and the
// process's current directory moved into it for a while.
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

// Every path in the tree below `dir` (ending with its separator) fits. Paths
// grow at every level, so a loop of links ends too. A tree that cannot be
// walked to its end (a name the code page cannot spell reaches nothing) is not
// known to fit: the shell, which sees the real names, walks it all the same.
// Each level keeps its enumeration open while it walks the level below: a few
// hundred at most, as the first path that does not fit ends the walk.
bool TreeFitsTheShell(const std::string& dir);

// The entries of one directory, learnt from one listing of it instead of one
// lookup per entry: under Wine, asking for a name that is gone scans the whole
// directory, which would make the pass grow with the square of the
// directory's size. Names are kept as the listing gives them, so that an
// entry whose name the code page cannot spell is still found by that name.
class TEntryNames {
public:
    explicit TEntryNames(const std::string& directory) {
        TFindEntries found(directory + "*.*");
        for (; found.Valid(); found.Next()) {
            const WIN32_FIND_DATAA& entry = found.Current();
            const std::string_view name = entry.cFileName;
            const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (isDirectory && (name == "." || name == "..")) continue;
            (isDirectory ? directories_ : files_).insert(Folded(entry.cFileName));
        }
        whole_ = ListedWhole(found, directory);
    }

    bool HasFile(const std::string& name) const { return files_.count(Folded(name)) != 0; }
    bool Has(const std::string& name) const { return HasFile(name) || directories_.count(Folded(name)) != 0; }
    bool Empty() const { return files_.empty() && directories_.empty(); }
    // False when the listing failed before its end: then an entry may be there unseen.
    bool Whole() const { return whole_; }

private:
    // Names compare as the file system compares them: without regard to case.
    static std::string Folded(std::string name) {
        if (!name.empty()) ::CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
        return name;
    }

    std::unordered_set<std::string> files_;
    std::unordered_set<std::string> directories_;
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
