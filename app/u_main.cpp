#include "u_main.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../core/cmdline.h"
#include "../core/limit.h"
#include "../core/textutil.h"
#include "../core/watchdir.h"
#include "../fileutil/ComDOS.h"
#include "../fileutil/Wow64.h"

#ifndef VORLA_PUMP_INTERVAL_US
#define VORLA_PUMP_INTERVAL_US 1000
#endif

TF_Main* F_Main = nullptr;
std::string AppPath;

namespace {

// Ends the job; the process then exits with code 1.
class EJobFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool IsLeadByte(unsigned char c) {
    return ::IsDBCSLeadByte(c) != FALSE;
}

const vorla::PathQueries& FileSystem() {
    static const vorla::PathQueries queries{DirectoryExists, FileExists, IsLeadByte};
    return queries;
}

// Lets the window's messages through at the start of an entry, but at most once
// a millisecond: under Wine each look at the queue is a round trip to the
// server, costing more than the rest of the entry's work.
class TMessagePacer {
public:
    TMessagePacer() {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        interval_ = f.QuadPart * VORLA_PUMP_INTERVAL_US / 1000000;
    }

    void AtEntry() {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        if (!first_ && now.QuadPart - last_ < interval_) return;
        first_ = false;
        winui::Application.ProcessMessages();
        ::QueryPerformanceCounter(&now);
        last_ = now.QuadPart;
    }

private:
    std::int64_t interval_ = 0;
    std::int64_t last_ = 0;
    bool first_ = true;
};

// The listing saw the whole directory: it ran out of entries, or found none in
// a directory that exists (a drive's empty root has no "." and ".."). A
// directory that is missing, too long for these functions or closed to us was
// never measured.
bool ListedWhole(const TFindEntries& found, const std::string& dir) {
    const DWORD end = found.EndError();
    if (found.Started()) return end == ERROR_NO_MORE_FILES;
    return (end == ERROR_FILE_NOT_FOUND || end == ERROR_NO_MORE_FILES) && DirectoryExists(dir);
}

bool IsSubdirectory(const WIN32_FIND_DATAA& entry) {
    const std::string_view name = entry.cFileName;
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && name != "." && name != "..";
}

// Wine's shell keeps paths in buffers of MAX_PATH characters. One that does
// not fit is lost, and the shell goes on relative to the current directory:
// deleting there, or, inside the directory it empties, walking into the same
// tree again until its stack runs out. A path fits when the pattern of its
// content, "\*.*", fits too.
bool FitsTheShell(const std::string& path) {
    return path.size() + 4 < MAX_PATH;
}

// Every path in the tree below `dir` (ending with its separator) fits. Paths
// grow at every level, so a loop of links ends too. A tree that cannot be
// walked to its end (a name the code page cannot spell reaches nothing) is not
// known to fit: the shell, which sees the real names, walks it all the same.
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

// The single deletions are checked in at most this many batches, each of at
// least the minimum.
constexpr std::size_t kDeletionBatches = 16;
constexpr std::size_t kMinDeletionBatch = 256;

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
        if (entered_) ::SetCurrentDirectoryA(saved_.c_str());
    }
    TCurrentDirectory(const TCurrentDirectory&) = delete;
    TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

    bool Entered() const { return entered_; }

private:
    std::string saved_;
    bool entered_ = false;
};

}  // namespace

TF_Main::TF_Main() : TForm("TF_Main", "vorla", {192, 137, 515, 134}) {
    Name = "F_Main";
    Label1 = CreateComponent<winui::TLabel>(*this, winui::TBounds{39, 28, 25, 13}, "Path:");
    e_path = CreateComponent<winui::TEdit>(*this, winui::TBounds{80, 24, 393, 21}, "e_path");
    e_size = CreateComponent<winui::TEdit>(*this, winui::TBounds{80, 48, 121, 21}, "e_size");
    Label2 = CreateComponent<winui::TLabel>(*this, winui::TBounds{24, 52, 41, 13}, "Size Mb:");
    Timer = CreateComponent<winui::TTimer>(*this, 2000);
    Timer->Name = "Timer";
    Timer->SetOnTimer([this] { TimerTimer(); });
    Agente = CreateComponent<TAgente>();
    Agente->Name = "Agente";
    Agente->ApplicationName = "vorla";
    Agente->ActiveLog = true;
    OnCreate = [this] { FormCreate(); };
    OnClose = [this](winui::TCloseAction& action) { FormClose(action); };
}

void TF_Main::FormCreate() {
    AppPath = vorla::ExtractFilePath(winui::Application.ExeName(), IsLeadByte);
    Agente->Path_Agente = AppPath;
    Agente->FileName = "vorla";
    Agente->ApplicationName = "vorla";
    Agente->VersionOfApplication = "1";
    Agente->ActiveLog = true;
    Agente->StartUp();

    // The Unicode line: the ANSI one would carry a character outside the code
    // page as "?" (a wildcard) or as a look-alike naming another directory.
    const wchar_t* commandLine = ::GetCommandLineW();
    const std::wstring_view line = commandLine ? commandLine : L"";
    const std::optional<std::string> argument = vorla::ExactParamStr(line, 1, winui::ExactAnsi);
    const std::optional<std::string> limitArgument = vorla::ExactParamStr(line, 2, winui::ExactAnsi);
    if (!argument || !limitArgument) ::ExitProcess(1);
    const std::string directory = vorla::ResolveWatchDir(*argument, FileSystem());
    const std::string limit = vorla::Trim(*limitArgument);
    if (directory.empty() || limit.empty()) ::ExitProcess(1);
    // A 32-bit program on 64-bit Windows would measure and empty another
    // directory than this one.
    if (MovedByWow64(directory)) ::ExitProcess(1);

    e_path->SetText(directory);
    e_size->SetText(limit);
    Agente->WriteMessage("path = " + directory);
    Agente->WriteMessage("size = " + limit);
}

void TF_Main::FormClose(winui::TCloseAction& Action) {
    // A close request handled while the job runs waits for the job: it closes
    // the window itself at its end, and every line it logs until then counts.
    if (jobRunning_) {
        Action = winui::TCloseAction::caNone;
        return;
    }
    Agente->ShutDown();
    Action = winui::TCloseAction::caFree;
}

void TF_Main::TimerTimer() {
    Timer->SetEnabled(false);
    DeleteFiles();
}

// The path box, read once when the job starts; it never names more than the
// caller did, and a character without an exact form in the code page names
// nothing.
std::string TF_Main::WatchedPath() const {
    const std::optional<std::string> text = e_path->Text();
    if (!text) throw EJobFailure("the path box holds a character outside the code page");
    std::string path = vorla::ResolveWatchDir(*text, FileSystem());
    if (path.empty()) throw EJobFailure("the path box names no directory");
    if (MovedByWow64(path)) throw EJobFailure("the path box names a directory that WOW64 moves");
    return path;
}

void TF_Main::DeleteFiles() {
    jobRunning_ = true;
    std::vector<std::string> list;
    std::vector<std::string> subdirectories;
    bool listed = false;
    bool entriesRemain = false;
    try {
        // Typing no longer counts once the job has started: the directory it
        // measures is the one it empties.
        e_path->SetReadOnly(true);
        e_size->SetReadOnly(true);
        const std::string dir = WatchedPath();
        const std::optional<std::string> limitText = e_size->Text();
        if (!limitText) throw EJobFailure("the size box holds a character outside the code page");

        Agente->WriteMessage("ricerca *.* in " + dir);
        TFindEntries found(dir + "*.*");
        TMessagePacer pacer;
        std::int64_t total = 0;
        for (; found.Valid(); found.Next()) {
            pacer.AtEntry();
            const WIN32_FIND_DATAA& entry = found.Current();
            list.push_back(dir + entry.cFileName);
            if (IsSubdirectory(entry)) subdirectories.push_back(list.back() + "\\");
            const std::int64_t size = EntrySize(entry);
            total += size;
            Agente->WriteMessage(vorla::EntryLine(entry.cFileName, size));
        }
        listed = ListedWhole(found, dir);
        Agente->WriteMessage("totsize=" + std::to_string(total));

        const std::optional<std::int32_t> limit = vorla::ParseLimit(*limitText);
        if (!limit) throw EJobFailure("the size limit is not an integer");

        // A directory that was not listed whole was never measured, and what
        // the shell would make of its path is unknown: nothing is deleted.
        if (listed && vorla::OverLimit(total, *limit)) {
            Agente->WriteMessage("windeltree " + dir);
            EmptyThroughTheShell(dir, list, subdirectories);
            DeleteSurvivors(dir, list);
            entriesRemain = ListedEntriesLeft(dir, list);
        }
        found.Close();
        std::vector<std::string>().swap(list);
        std::vector<std::string>().swap(subdirectories);
        Agente->WriteMessage("fine cancellazione");
    } catch (...) {
        // Every line logged so far is already with the system; end at once.
        std::vector<std::string>().swap(list);
        std::vector<std::string>().swap(subdirectories);
        ::ExitProcess(1);
    }
    jobRunning_ = false;
    // A directory that was not measured, or not emptied, is no success for a
    // scheduler; the run still ends as usual, with its shut-down block.
    if (!listed) {
        winui::Application.ExitCode = 1;
    } else if (entriesRemain) {
        winui::Application.ExitCode = 2;
    }
    Close();
}

// The shell is given the directory only where it cannot be led out of it: no
// listed name of dots and blanks alone (which it would read as the directory
// or its parent), no path in the tree too long for it, and the directory made
// the current one, so that a path the shell loses anyway leaves it working
// inside the directory it empties. Otherwise the single deletions do the work.
// Paths are measured and handed over in full: a relative one would name
// another directory once the current one has moved, and is longer in the
// shell's hands than it looks.
void TF_Main::EmptyThroughTheShell(const std::string& dir, const std::vector<std::string>& list,
                                   const std::vector<std::string>& subdirectories) const {
    const std::string full = FullPathName(dir);
    if (full.empty() || !vorla::EndsWithSeparator(full, IsLeadByte)) return;
    for (const std::string& path : list) {
        const std::string_view name = std::string_view(path).substr(dir.size());
        if (vorla::IsDotsAndBlanksName(name)) return;
        if (!FitsTheShell(full + std::string(name))) return;
    }
    for (const std::string& subdirectory : subdirectories) {
        // A name the listing did not spell exactly cannot be walked by that name,
        // so what lies below it is not known to fit.
        const std::string_view name =
            std::string_view(subdirectory).substr(dir.size(), subdirectory.size() - dir.size() - 1);
        if (!vorla::IsPlainEntryName(name, IsLeadByte) || !TreeFitsTheShell(full + std::string(name) + "\\")) return;
    }
    const TCurrentDirectory inside(full);
    if (!inside.Entered()) return;
    WinDelTree(winui::Application.Handle(), full + "*.*");
}

// A listed file the shell left is looked up, then deleted, by its name, unless
// the listing wrote a character of that name as a separator: then the name
// leads out of the directory.
//
// A file system may report a deletion that did not happen (under Wine the file
// goes only after the call has returned, and an immutable one stays): a
// deletion counts when a listing taken after it no longer has the file. One
// listing checks a batch of deletions, not one lookup each: under Wine a
// lookup of a name that is gone scans the whole directory, which would make
// the pass grow with the square of the files it deletes. A batch's lines
// follow once it is checked.
void TF_Main::DeleteSurvivors(const std::string& dir, const std::vector<std::string>& list) const {
    std::vector<std::size_t> files;  // indices into `list`
    {
        const TEntryNames survivors(dir);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string name = list[i].substr(dir.size());
            if (survivors.HasFile(name) && vorla::IsPlainEntryName(name, IsLeadByte) && FileExists(list[i])) {
                files.push_back(i);
            }
        }
    }
    const std::size_t batch = std::max(kMinDeletionBatch, (files.size() + kDeletionBatches - 1) / kDeletionBatches);
    std::vector<bool> reported;
    for (std::size_t begin = 0; begin < files.size(); begin += batch) {
        const std::size_t end = std::min(files.size(), begin + batch);
        reported.clear();
        for (std::size_t i = begin; i < end; ++i) reported.push_back(::DeleteFileA(list[files[i]].c_str()) != FALSE);
        const TEntryNames after(dir);
        for (std::size_t i = begin; i < end; ++i) {
            const std::string& path = list[files[i]];
            const bool gone = reported[i - begin] && after.Whole() && !after.Has(path.substr(dir.size()));
            Agente->WriteMessage("delete " + path);
            Agente->WriteMessage(gone ? "file deleted: yes" : "file deleted: no");
        }
    }
}

// Asked of one more listing, not by each name: a name the code page cannot
// spell (as "?" or a look-alike) reaches no entry, but the listing still gives
// it for an entry that is there. A listing that fails proves nothing gone.
bool TF_Main::ListedEntriesLeft(const std::string& dir, const std::vector<std::string>& list) const {
    const TEntryNames left(dir);
    if (!left.Whole()) return true;
    if (left.Empty()) return false;
    for (const std::string& path : list) {
        if (left.Has(path.substr(dir.size()))) return true;
    }
    return false;
}
