#include "u_main.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "../core/cmdline.h"
#include "../core/exitcode.h"
#include "../core/limit.h"
#include "../core/logtext.h"
#include "../core/runevent.h"
#include "../core/textutil.h"
#include "../core/watchdir.h"
#include "../fileutil/ComDOS.h"
#include "../fileutil/Directory.h"
#include "../fileutil/Wow64.h"
#include "vorla_version.h"

#ifndef VORLA_PUMP_INTERVAL_US
#define VORLA_PUMP_INTERVAL_US 1000
#endif

TF_Main* F_Main = nullptr;

namespace {

// Ends the job; the process then exits at once as failed, with this event.
class EJobFailure : public std::runtime_error {
public:
    explicit EJobFailure(vorla::RunEvent event)
        : std::runtime_error(event.strings.empty() ? std::string() : event.strings.front()), Event(std::move(event)) {}
    vorla::RunEvent Event;
};

// Ends the process without its close handler: no shut-down block, no
// "fine cancellazione". Every line logged so far is already with the system,
// and the system closes the log's handle. The event says why.
[[noreturn]] void EndAtOnce(vorla::ExitCode code, const vorla::RunEvent& event) {
    TAgente::ReportEvent(event);
    ::ExitProcess(static_cast<UINT>(code));
}

const vorla::PathQueries& FileSystem() {
    static const vorla::PathQueries queries{DirectoryExists, FileExists, IsLeadByte};
    return queries;
}

// The directory that a text names, never more than it says; nothing when it
// names none, or names one that a 32-bit program on 64-bit Windows would not
// reach (it would measure and empty another): then `refusal` says which, of
// the argument or box `what`.
std::optional<std::string> WatchableDirectory(std::string_view text, std::string_view what, std::string& refusal) {
    std::string directory = vorla::ResolveWatchDir(text, FileSystem());
    if (directory.empty()) {
        const std::string given = vorla::Trim(text);
        refusal = given.empty() ? vorla::EmptyReason(what) : vorla::NoDirectoryReason(what, given);
        return std::nullopt;
    }
    if (MovedByWow64(directory)) {
        refusal = vorla::RedirectedReason(what, directory);
        return std::nullopt;
    }
    return directory;
}

// Lets the window's messages through at the start of an entry, but at most once
// a millisecond: under Wine each look at the queue is a round trip to the
// server, costing more than the rest of the entry's work.
class TMessagePacer {
public:
    TMessagePacer() {
        LARGE_INTEGER f;
        // Cannot fail on Windows XP and later.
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

// The single deletions are checked in at most this many batches, each of at
// least the minimum.
constexpr std::size_t kDeletionBatches = 16;
constexpr std::size_t kMinDeletionBatch = 256;

}  // namespace

// What the job reads from the window, once, when it starts.
struct TF_Main::TJobInput {
    std::string dir;        // ending with its separator
    std::string limitText;  // as the size box holds it
};

// The directory's top-level entries as one listing gave them.
struct TF_Main::TListing {
    std::vector<std::string> paths;           // dir + name, "." and ".." too, in the listing's order
    std::vector<std::string> subdirectories;  // dir + name + "\", for the subdirectories among them
    std::int64_t total = 0;
    bool whole = false;           // the listing ran to its end: the total measures the whole directory
    bool leadsElsewhere = false;  // an entry is, or may be, a link (see LeadsElsewhere)
};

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
    OnCreate = [this] { FormCreate(); };
    OnClose = [this](winui::TCloseAction& action) { FormClose(action); };
}

void TF_Main::FormCreate() {
    // The log goes beside the program: the agent's folder when none is named.
    Agente->FileName = "vorla";
    Agente->ApplicationName = "vorla";
    Agente->VersionOfApplication = VORLA_LOG_STAMP_VERSION;
    Agente->ActiveLog = true;
    Agente->StartUp();

    std::string refusal;
    const std::optional<TJobInput> job = CommandLineJob(refusal);
    if (!job) EndAtOnce(vorla::ExitCode::Failed, vorla::RefusedEvent(refusal));
    e_path->SetText(job->dir);
    e_size->SetText(job->limitText);
    Agente->WriteMessage(vorla::PathLine(job->dir));
    Agente->WriteMessage(vorla::SizeLine(job->limitText));
    loggedDir_ = job->dir;
    loggedLimit_ = job->limitText;
}

// The directory and the limit from the command line; nothing when one is
// missing or blank, or when the directory cannot be watched: then `refusal`
// says why.
std::optional<TF_Main::TJobInput> TF_Main::CommandLineJob(std::string& refusal) {
    // The Unicode line: the ANSI one would carry a character outside the code
    // page as "?" (a wildcard) or as a look-alike naming another directory.
    const wchar_t* commandLine = ::GetCommandLineW();
    const std::wstring_view line = commandLine ? commandLine : L"";
    const std::optional<std::string> argument = vorla::ExactParamStr(line, 1, winui::ExactAnsi);
    const std::optional<std::string> limitArgument = vorla::ExactParamStr(line, 2, winui::ExactAnsi);
    if (!argument || !limitArgument) {
        refusal = vorla::NotExactReason(argument ? vorla::kLimitArgument : vorla::kDirectoryArgument);
        return std::nullopt;
    }
    std::string limit = vorla::Trim(*limitArgument);
    if (vorla::Trim(*argument).empty() || limit.empty()) {
        refusal = vorla::MissingReason();
        return std::nullopt;
    }
    const std::optional<std::string> directory = WatchableDirectory(*argument, vorla::kDirectoryArgument, refusal);
    if (!directory) return std::nullopt;
    return TJobInput{*directory, std::move(limit)};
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

// The cleanup job. A failure ends the process at once; otherwise the run ends
// as usual, with its shut-down block, and with the code that the job's outcome
// gives: a directory that was not measured, or not emptied, is no success for
// a scheduler.
void TF_Main::DeleteFiles() {
    jobRunning_ = true;
    TJobResult outcome;
    try {
        const TJobInput input = ReadJobInput();
        LogChangedInput(input);
        outcome = RunJob(input);
        Agente->WriteMessage(std::string(vorla::kJobEndLine));
    } catch (const EJobFailure& failure) {
        EndAtOnce(vorla::ExitCode::Failed, failure.Event);
    } catch (const std::exception& error) {
        EndAtOnce(vorla::ExitCode::Failed, vorla::JobFailedEvent(error.what()));
    } catch (...) {
        EndAtOnce(vorla::ExitCode::Failed, vorla::JobFailedEvent("an unknown error"));
    }
    jobRunning_ = false;
    // Reported by the agent once the run's last line is written.
    if (outcome.event) Agente->SetOutcome(std::move(*outcome.event));
    winui::Application.ExitCode = static_cast<int>(outcome.code);
    Close();
}

// Both boxes, read once; typing no longer counts once the job has started, so
// the directory it measures is the one it empties. The path never names more
// than the caller did, and a character without an exact form in the code page
// names nothing.
TF_Main::TJobInput TF_Main::ReadJobInput() const {
    e_path->SetReadOnly(true);
    e_size->SetReadOnly(true);
    const std::optional<std::string> pathText = e_path->Text();
    if (!pathText) throw EJobFailure(vorla::RefusedEvent(vorla::NotExactReason(vorla::kPathBox)));
    std::string refusal;
    std::optional<std::string> dir = WatchableDirectory(*pathText, vorla::kPathBox, refusal);
    if (!dir) throw EJobFailure(vorla::RefusedEvent(refusal));
    std::optional<std::string> limitText = e_size->Text();
    if (!limitText) throw EJobFailure(vorla::RefusedEvent(vorla::NotExactReason(vorla::kSizeBox)));
    return {std::move(*dir), std::move(*limitText)};
}

// The boxes can be edited while the window waits: a value that is not the
// one logged at start-up is logged again as the job uses it, so that the log
// alone tells what decided the run.
void TF_Main::LogChangedInput(const TJobInput& input) const {
    if (input.dir != loggedDir_) Agente->WriteMessage(vorla::PathLine(input.dir));
    if (input.limitText != loggedLimit_) Agente->WriteMessage(vorla::SizeLine(input.limitText));
}

// Lists and measures the directory, empties it when it is over the limit, and
// judges what stayed. The listing is let go before the job's last line.
TF_Main::TJobResult TF_Main::RunJob(const TJobInput& input) const {
    const TListing listing = ListAndLog(input.dir);
    const std::optional<std::int32_t> limit = vorla::ParseLimit(input.limitText);
    if (!limit) throw EJobFailure(vorla::LimitNotANumberEvent(input.dir, input.limitText));
    // A directory that was not listed whole was never measured, and what the
    // shell would make of its path is unknown: nothing is deleted.
    if (!listing.whole) return {vorla::ExitCode::Failed, vorla::UnlistedEvent(input.dir)};
    if (!vorla::OverLimit(listing.total, *limit)) return {vorla::ExitCode::Done, std::nullopt};
    EmptyDirectory(input.dir, listing);
    const std::optional<std::vector<std::string>> left = ListedEntriesLeft(input.dir, listing.paths);
    if (left && left->empty()) return {vorla::ExitCode::Done, vorla::EmptiedEvent(input.dir, listing.total, *limit)};
    return {vorla::ExitCode::EntriesRemain,
            vorla::EntriesStayedEvent(input.dir, left ? *left : Names(input.dir, listing))};
}

// One listing of the directory's top-level entries, each logged with its
// size, then their total.
TF_Main::TListing TF_Main::ListAndLog(const std::string& dir) const {
    Agente->WriteMessage(vorla::SearchLine(dir));
    TListing listing;
    TFindEntries found(dir + "*.*");
    TMessagePacer pacer;
    for (; found.Valid(); found.Next()) {
        pacer.AtEntry();
        const WIN32_FIND_DATAA& entry = found.Current();
        listing.paths.push_back(dir + entry.cFileName);
        // "." is the directory itself, which may well be a customised folder: its content is what goes.
        const std::string_view name = entry.cFileName;
        const bool dots = name == "." || name == "..";
        if (!dots && LeadsElsewhere(listing.paths.back(), entry)) listing.leadsElsewhere = true;
        if (IsSubdirectory(entry)) listing.subdirectories.push_back(listing.paths.back() + "\\");
        const std::int64_t size = EntrySize(entry);
        listing.total += size;
        Agente->WriteMessage(vorla::EntryLine(entry.cFileName, size));
    }
    // Let go at once: the job goes by the listed names, not by this handle,
    // and an enumeration lets others rename and remove its directory, so held
    // open it would keep nothing in place (the current directory does, while
    // the shell deletes).
    found.Close();
    listing.whole = ListedWhole(found, dir);
    Agente->WriteMessage(vorla::TotalLine(listing.total));
    return listing;
}

// The shell first, where it cannot leave the directory, then one by one
// every listed file that it left.
void TF_Main::EmptyDirectory(const std::string& dir, const TListing& listing) const {
    Agente->WriteMessage(vorla::DelTreeLine(dir));
    EmptyThroughTheShell(dir, listing);
    DeleteSurvivors(dir, listing.paths);
}

// The shell is given the directory only where it cannot be led out of it: no
// link anywhere in the tree (the shell may delete what one leads to), no
// listed name of dots and blanks alone (which it would read as the directory
// or its parent), none holding a control character (no name Windows can
// spell: what the shell would make of it is not known), no path in the tree
// too long for it, and the directory made
// the current one, so that a path the shell loses anyway leaves it working
// inside the directory it empties. Otherwise the single deletions do the work.
// Paths are measured and handed over in full: a relative one would name
// another directory once the current one has moved, and is longer in the
// shell's hands than it looks.
void TF_Main::EmptyThroughTheShell(const std::string& dir, const TListing& listing) const {
    const std::string full = FullPathName(dir);
    if (full.empty() || !vorla::EndsWithSeparator(full, IsLeadByte)) return;
    if (listing.leadsElsewhere) return;
    for (const std::string& path : listing.paths) {
        const std::string_view name = std::string_view(path).substr(dir.size());
        if (vorla::IsDotsAndBlanksName(name) || vorla::HasControlCharacter(name)) return;
        if (!FitsTheShell(full + std::string(name))) return;
    }
    for (const std::string& subdirectory : listing.subdirectories) {
        // A name the listing did not spell exactly cannot be walked by that name,
        // so what lies below it is not known to fit.
        const std::string_view name =
            std::string_view(subdirectory).substr(dir.size(), subdirectory.size() - dir.size() - 1);
        if (!vorla::IsPlainEntryName(name, IsLeadByte) || !TreeFitsTheShell(full + std::string(name) + "\\")) return;
    }
    const TCurrentDirectory inside(full);
    if (!inside.Entered()) return;
    // What the shell reports is not looked at: what it left is found by the
    // listings that follow, and each such file is deleted on its own.
    WinDelTree(winui::Application.Handle(), full + "*.*");
}

// A listed file the shell left is looked up, then deleted, by its name, unless
// the listing wrote a character of that name as a separator: then the name
// leads out of the directory. A link stays: it is deleted only where the name
// is checked to lead to the file itself (DeleteFileInPlace).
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
    const std::wstring dirResolved = ResolvedPathName(dir);
    const std::size_t batch = std::max(kMinDeletionBatch, (files.size() + kDeletionBatches - 1) / kDeletionBatches);
    std::vector<bool> reported;
    for (std::size_t begin = 0; begin < files.size(); begin += batch) {
        const std::size_t end = std::min(files.size(), begin + batch);
        reported.clear();
        for (std::size_t i = begin; i < end; ++i) {
            reported.push_back(DeleteFileInPlace(dir, dirResolved, list[files[i]].substr(dir.size())));
        }
        const TEntryNames after(dir);
        for (std::size_t i = begin; i < end; ++i) {
            const std::string& path = list[files[i]];
            const bool gone = reported[i - begin] && after.Whole() && !after.Has(path.substr(dir.size()));
            Agente->WriteMessage(vorla::DeleteLine(path));
            Agente->WriteMessage(vorla::DeletedLine(gone));
        }
    }
}

// Asked of one more listing, not by each name: a name the code page cannot
// spell (as "?" or a look-alike) reaches no entry, but the listing still gives
// it for an entry that is there. The names of the listed entries still there,
// in the listing's order; nothing when that listing fails, which proves
// nothing gone.
std::optional<std::vector<std::string>> TF_Main::ListedEntriesLeft(const std::string& dir,
                                                                   const std::vector<std::string>& list) const {
    const TEntryNames left(dir);
    if (!left.Whole()) return std::nullopt;
    std::vector<std::string> names;
    if (left.Empty()) return names;
    for (const std::string& path : list) {
        std::string name = path.substr(dir.size());
        if (left.Has(name)) names.push_back(std::move(name));
    }
    return names;
}

// The names of the listed entries, "." and ".." left out: none of them is
// known to be gone.
std::vector<std::string> TF_Main::Names(const std::string& dir, const TListing& listing) {
    std::vector<std::string> names;
    for (const std::string& path : listing.paths) {
        std::string name = path.substr(dir.size());
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    return names;
}
