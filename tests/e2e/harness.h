#pragma once
// Drives the real vorla.exe from outside, as a user or a scheduler would: its
// own folder, its command line, its window, its message boxes, its log and the
// directory it watches. Defined by section in harness_files.cpp (paths, files,
// work folder), harness_process.cpp (the process, windows), harness_log.cpp and
// harness_job.cpp (the job, the deletion pass, tables of runs).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

#include "winui/handles.h"

namespace e2e {

inline constexpr DWORD kWindowTimeoutMs = 20000;
inline constexpr DWORD kExitTimeoutMs = 60000;

// ---------------------------------------------------------------- paths, files

// "/a/b" (a Unix path, reached through Wine's Z: drive) becomes "Z:\a\b";
// a Windows path is returned unchanged.
std::string ToWindowsPath(const std::string& path);

// The variable's value as a Windows path; throws when it is not set.
std::string EnvPath(const char* name);

bool IsFile(const std::string& path);
std::int64_t FileSize(const std::string& path);  // -1 when there is no such file
bool IsDirectory(const std::string& path);

// Creates the directory and any missing parents.
void MakeDirectory(const std::string& path);
// A file of `size` bytes; its content is a hole, so huge files cost no disk.
void MakeFile(const std::string& path, std::int64_t size);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
// The path and everything inside it; nothing when it does not exist.
void RemoveTree(const std::string& path);

// Everything under a directory: relative path -> size in bytes; directories
// end with "\" and have size -1.
using Tree = std::map<std::string, std::int64_t>;
Tree ListTree(const std::string& dir);

struct FileSpec {
    std::string name;  // relative to the directory it is made in
    std::int64_t size;
};
void MakeFiles(const std::string& dir, const std::vector<FileSpec>& files);

// `dir` (with its separator) made anew with big.dat (2,000,000 bytes) and
// `count` - 1 empty files of `nameLength` characters: moved into place from
// VORLA_E2E_MANY_ENTRIES\<tag>, which the test run's set-up makes on the Linux
// side, or else made here, slowly.
void MakeManyEntries(const std::string& dir, const std::string& tag, int count, std::size_t nameLength);

// The same for names that the system code page may not spell: made and read
// through the Unicode functions.
std::wstring Wide(const std::string& text);  // from the code page
void MakeDirectoryW(const std::wstring& path);
void MakeFileW(const std::wstring& path, std::int64_t size);
using WideTree = std::map<std::wstring, std::int64_t>;
WideTree ListTreeW(const std::wstring& dir);

// A file held open by this process, the way another program would hold it.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD shareMode);
    HeldFile(const std::wstring& path, DWORD shareMode);

private:
    winui::unique_hfile handle_;
};

// ---------------------------------------------------------------- work folder

// `<VORLA_E2E_WORK>\<Suite>_<Test>\[<tag>\]`, emptied, holding its own copy of
// vorla.exe (so the log is the test's own), the watched folder `spool\`, and
// beside it a folder `spool-keep\` and a file `sentinel.dat` that no run may
// touch: "spool*.*" would reach the former, the parent's "*.*" both.
class WorkDir {
public:
    explicit WorkDir(const std::string& tag = "");

    const std::string& Root() const { return root_; }  // ends with "\"
    std::string Path(const std::string& relative) const { return root_ + relative; }
    std::string Exe() const { return Path("vorla.exe"); }
    std::string Log() const { return Path("vorla.LOG"); }
    std::string Spool() const { return Path("spool\\"); }  // with its separator

    // "{W}" in `text` stands for the folder without its trailing separator,
    // "{W/}" for the same written with forward slashes.
    std::string Expand(const std::string& text) const;

    // Everything in the folder except the log and the watched directory
    // `watched` (relative, with its separator).
    Tree Outside(const std::string& watched = "spool\\") const;

private:
    std::string root_;
};

// The system time now, in 100-ns units, as precisely as the system keeps it.
std::uint64_t SystemTimeNow();

// ---------------------------------------------------------------- the process

class Vorla {
public:
    // Runs `"<work>\vorla.exe" <arguments>` (no blank added when `arguments`
    // is empty) with the work folder as current directory.
    Vorla(const WorkDir& work, const std::string& arguments);
    // The same started with a Unicode command line, so that characters outside
    // the code page reach the program as they are.
    Vorla(const WorkDir& work, const std::wstring& arguments);
    // The same for a copy of the program at `exe`, a path the code page may not spell.
    Vorla(const WorkDir& work, const std::wstring& exe, const std::wstring& arguments);
    ~Vorla();  // ends a process that is still running
    Vorla(const Vorla&) = delete;
    Vorla& operator=(const Vorla&) = delete;

    const std::string& CommandLine() const { return commandLine_; }
    bool Running() const;
    // Ends the process at once, as a crash or the task manager would, and
    // waits until it is gone.
    void Kill();
    // Stops the program's main thread where it is, and returns once it has
    // stopped; Resume lets it go on.
    void Suspend();
    void Resume();
    // When the system created the process, in 100-ns units of system time
    // (comparable with SystemTimeNow).
    std::uint64_t CreationTime() const;

    // The exit code; on timeout the process is killed, the test fails and -1
    // is returned.
    int WaitExit(DWORD timeoutMs = kExitTimeoutMs);

    // The main window: visible, caption "vorla", not a dialog. Null when none.
    HWND MainWindow() const;
    // A message box of the process with caption "vorla". Null when none.
    HWND FindMessageBox() const;
    // The same, polled until found; null and a test failure on timeout.
    HWND WaitMainWindow(DWORD timeoutMs = kWindowTimeoutMs) const;
    HWND WaitMessageBox(DWORD timeoutMs = kWindowTimeoutMs) const;

private:
    void Own(const PROCESS_INFORMATION& pi);

    std::string commandLine_;
    DWORD pid_ = 0;
    winui::unique_handle process_;
    winui::unique_handle thread_;
};

// ---------------------------------------------------------------- windows

std::string ClassOf(HWND hwnd);
// WM_GETTEXT, answered by the window's own process.
std::string TextOf(HWND hwnd);
// WM_SETTEXT, as if the user had typed the text.
void SetText(HWND hwnd, const std::string& text);
// The same as Unicode text, as a paste would bring it.
std::wstring TextOfW(HWND hwnd);
void SetTextW(HWND hwnd, const std::wstring& text);
// The edit box is read-only (seen in its style).
bool IsReadOnly(HWND edit);
// Direct children of `parent` of the given class, in z-order.
std::vector<HWND> ChildrenOfClass(HWND parent, const char* className);

struct MainWindowView {
    std::string caption;
    RECT outer{};
    std::vector<std::string> edits;  // e_path, then e_size
    std::vector<std::string> labels;
};
MainWindowView ReadMainWindow(HWND window);
HWND PathBox(HWND window);
HWND SizeBox(HWND window);

struct MessageBoxView {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
    bool hasIcon = false;
};
MessageBoxView ReadMessageBox(HWND box);
void PressOk(HWND box);

// ---------------------------------------------------------------- the log

// The log's lines, split on CR LF; a bare CR or LF, or a last line without its
// CR LF, fails the test. Read while the program may still hold the file.
std::vector<std::string> ReadLogLines(const std::string& path);
// The raw bytes contain `text` (for polling a log that is being written).
bool LogContains(const std::string& path, const std::string& text);

// Polls until the log holds `text`; false on timeout.
bool WaitForLog(const std::string& path, const std::string& text, DWORD timeoutMs = kExitTimeoutMs);

// The text of a stamped line "1|dd.mm.yyyy|hh:nn:ss|text".
std::optional<std::string> StampedText(const std::string& line);
std::string StampOf(const std::string& line);  // "1|dd.mm.yyyy|hh:nn:ss|"

// Checks the six banner lines at `at`.
void ExpectBanner(const std::vector<std::string>& lines, std::size_t at);
// Checks the four lines of a start-up block at `at` (one stamp for both).
void ExpectStartUpBlock(const std::vector<std::string>& lines, std::size_t at);
// The texts after the last start-up block; an unstamped line comes back as
// "<unstamped>" + line so that any comparison shows it.
std::vector<std::string> LastRunTexts(const std::vector<std::string>& lines);

std::vector<std::string> ShutDownBlock(int messages);

// ---------------------------------------------------------------- the job

// A run's texts cut where the job's entry lines are: up to and including
// "ricerca *.* in ...", the entry lines (sorted: they come in the file
// system's order), and from the first "totsize=" on.
struct JobLines {
    std::vector<std::string> head;
    std::vector<std::string> entries;
    std::vector<std::string> tail;
};
JobLines SplitJob(const std::vector<std::string>& texts);

enum class Outcome {
    Kept,      // within the limit: nothing deleted, window closed
    Deleted,   // over the limit and the shell removed everything
    Failed,    // the limit did not parse: exit 1 right after "totsize="
    Unlisted,  // the directory could not be listed: "totsize=0", nothing deleted, exit 1 after a normal end
};

struct ExpectedJob {
    std::string dir;                // as the job logs it
    std::string limit;              // as logged after "size = "
    std::vector<FileSpec> entries;  // top level, besides "." and ".."
    std::int64_t total = 0;
    Outcome outcome = Outcome::Kept;
    bool listed = true;  // the directory exists ("." and ".." come)
    // The arguments as logged at start-up, where the boxes were changed before
    // the job: each value the job used that differs follows them, logged again.
    std::optional<std::string> startedDir = std::nullopt;
    std::optional<std::string> startedLimit = std::nullopt;
};
JobLines ExpectedLines(const ExpectedJob& job);
void ExpectSameJob(const JobLines& got, const JobLines& want);
// Compares the last run of the log at `logPath` with `job`.
void ExpectJobLog(const std::string& logPath, const ExpectedJob& job);

// The top-level entries the job lists for these files: the files themselves
// and, once each, the subdirectories that hold the others (size 0).
std::vector<FileSpec> TopLevelEntries(const std::vector<FileSpec>& files);

// ---------------------------------------------------------------- the deletion pass

// One of the single deletions that follow the shell's: "delete <path>" and the
// line after it ("file deleted: yes" or "file deleted: no").
struct Deletion {
    std::string path;
    std::string result;
};

// A job's tail (as SplitJob cuts it) cut at the pass of single deletions: up
// to and including "windeltree <dir>", the pairs right after it in the order
// they were tried, and the rest from the first line that is not one of them.
// A "delete" line anywhere else fails the test.
struct DeletionPass {
    std::vector<std::string> before;
    std::vector<Deletion> tried;
    std::vector<std::string> after;
};
DeletionPass SplitDeletionPass(const std::vector<std::string>& tail);

// ---------------------------------------------------------------- tables of runs

namespace detail {
// The fatal failures of the running test so far.
std::size_t FatalFailures();
}  // namespace detail

// Runs a table of cases side by side, so that it costs about one run's time:
// `make` sets up every case's run in turn (its work folder and files, in a Run
// of the test's own), `start` then starts the vorla.exe of each, and each of
// `steps` (the checks, and whatever must be done to every run before them)
// then goes over the runs in turn, under the case's name. A fatal failure ends
// its own case; the others go on.
template <class Cases, class Make, class Start, class... Steps>
void StartAllThenCheck(const Cases& cases, Make make, Start start, Steps... steps) {
    using Case = std::ranges::range_value_t<const Cases>;
    using Run = std::invoke_result_t<Make&, const Case&>;
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases) runs.push_back(std::make_unique<Run>(make(c)));
    std::vector<bool> ended(runs.size(), false);
    const auto each = [&cases, &runs, &ended](auto& step) {
        std::size_t i = 0;
        for (const Case& c : cases) {
            if (!ended[i]) {
                SCOPED_TRACE(::testing::Message() << "case " << c.name);
                const std::size_t fatal = detail::FatalFailures();
                step(c, *runs[i]);
                ended[i] = detail::FatalFailures() != fatal;
            }
            ++i;
        }
    };
    each(start);
    (each(steps), ...);
}

// One run of the job, started from the command line and left alone.
struct JobCase {
    std::string name;             // also the folder name: distinct ignoring case
    std::string arguments;        // with "{W}" for the work folder
    std::vector<FileSpec> files;  // made in `dir` before the run
    std::string limit;            // as logged after "size = "
    Outcome outcome = Outcome::Kept;
    std::string dir = "{W}\\spool\\";  // watched, as logged; made unless `missing`
    bool missing = false;
    std::vector<FileSpec> beside = {};  // made in the work folder, outside `dir`; never touched
};
// Starts every case at once (each in its own folder), then checks each: exit
// code, log, the watched directory (emptied, or as it was) and everything
// beside it (as it was).
void RunJobCases(const std::vector<JobCase>& cases);

// One run that the command line must stop: exit code 1 right after the
// start-up block, with nothing listed or deleted.
struct RejectedCase {
    std::string name;                   // also the folder name: distinct ignoring case
    std::string arguments;              // with "{W}" for the work folder
    std::vector<FileSpec> beside = {};  // made in the work folder besides spool\a.dat
};
// Starts every case at once (each in its own folder, its spool\ holding a file
// that a limit of 0 would delete), then checks each: exit code 1, a log of the
// banner and the start-up block only, and the folder as it was.
void RunRejectedCases(const std::vector<RejectedCase>& cases);

std::vector<std::string> Sorted(std::vector<std::string> v);

}  // namespace e2e
