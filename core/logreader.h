#pragma once
// Reads vorla's log back: splits it into runs (start-up block to shut-down
// block) and tells, for each, what the run did, as far as its records show.
// Bytes go in in pieces of any size; each run comes out as soon as it has
// ended, so memory holds one run at a time, not the log. Names stay in the
// code page's bytes as the log has them: turning them into text is the
// caller's matter. No Win32 here.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorla::logreader {

// A stamp's date and time, as the log wrote them (local time, zone unknown).
struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// "yyyy-mm-ddThh:mm:ss".
std::string IsoText(const DateTime& t);
// Seconds from a fixed day (0000-03-01, proleptic Gregorian), for lengths and comparisons.
std::int64_t SecondsOf(const DateTime& t);
// "yyyy-mm-dd" or "yyyy-mm-ddThh:mm[:ss]" (a blank for the T too); nothing otherwise.
std::optional<DateTime> ParseIsoDate(std::string_view text);

enum class Outcome {
    UnderLimit,     // listed whole, within the limit, nothing deleted
    Emptied,        // over the limit, deleted, no listed file reported staying
    EntriesStayed,  // over the limit, deleted, and some files reported "file deleted: no"
    Failed,         // stopped by vorla itself; `reason` says why, as the log shows it
    NotStarted,     // the window was closed before the job started: nothing done
    EndedOutside,   // no shut-down block: killed, logged off, ended by the scheduler, or its log became unwritable
};
std::string_view OutcomeName(Outcome o);   // "under_limit", "emptied", ...: for machines
std::string_view OutcomeWords(Outcome o);  // "under the limit", "emptied", ...: for people

// The last step a run reached, for a run that ended before its end.
enum class Step { StartUp, Arguments, Listing, Total, Deleting, JobEnd };
std::string_view StepText(Step s);  // "start-up", "during the listing", ...

struct Run {
    std::uint64_t line = 0;                // the line of "Start Up AGENTE", from 1
    std::string version;                   // the stamp's first field
    std::string application;               // after "Who: "
    std::optional<DateTime> start;         // nothing when the stamp had no date (00.00.0000)
    std::optional<DateTime> last;          // the last stamp of the run with a date
    std::optional<std::string> directory;  // after "path = " (code page bytes)
    std::optional<std::string> limitText;  // after "size = "
    std::optional<std::int32_t> limit;     // limitText read as vorla reads it
    // The window's boxes edited before the job: vorla logs the values it then
    // used once more, after the start-up ones; these are the run's own.
    bool directoryChanged = false;  // a second "path = " (its value is in `directory`)
    bool limitChanged = false;      // a second "size = " (its value is in `limitText`, `limit`)
    std::optional<std::int64_t> total;     // "totsize="
    std::uint64_t entries = 0;             // listed entries, "." and ".." aside
    bool listedDots = false;               // "." or ".." was listed: the directory was there
    // Listed entries that no "delete" line would name had they stayed: size 0
    // (a subdirectory counts 0) or a name the single deletions never use.
    std::uint64_t unverifiable = 0;
    bool deleted = false;               // "windeltree"
    std::uint64_t singleDeletions = 0;  // "delete" lines
    std::uint64_t stayedCount = 0;      // "file deleted: no"
    std::vector<std::string> stayed;    // their names (relative to the directory), the first kMaxNames
    bool jobEnded = false;              // "fine cancellazione"
    bool shutDownBegun = false;         // "Num. of messages" or "Num. of warnings"
    bool shutDown = false;              // "ShutDown Agente of ..."
    std::uint64_t unknownRecords = 0;   // stamped lines of no known record in the run
    Step step = Step::StartUp;
    Outcome outcome = Outcome::EndedOutside;
    std::string reason;  // for Failed and EndedOutside: what the log shows

    // Length in seconds from the first stamp to the last; nothing when a date is missing.
    std::optional<std::int64_t> Seconds() const;
};

inline constexpr std::size_t kMaxNames = 1000;
// What is kept of one line: far more than any record (a name and a path of
// 260 characters each), so that a long run of bytes without a line end, such
// as the zeros a crash can leave, costs no more memory than this.
inline constexpr std::size_t kLongestLine = 65536;

// What was odd about the input, for the reader to say.
enum class ProblemKind {
    CutShort,    // the last line has no line end
    Binary,      // a line holds control bytes no record has
    Foreign,     // a line that is no record of vorla's
    OutsideRun,  // a record outside any run
    BegunAnew,   // the banner of a new log, after the file's start
};
inline constexpr int kProblemKinds = 5;
struct Problem {
    ProblemKind kind;
    std::uint64_t line;
};

// Counts of what the input held, for the summary of a file.
struct Counts {
    std::uint64_t lines = 0;
    std::uint64_t records = 0;                   // lines of vorla's (stamped records and the banner)
    std::uint64_t problems[kProblemKinds] = {};  // by ProblemKind
};

class Reader {
public:
    using RunSink = std::function<void(Run&&)>;
    using ProblemSink = std::function<void(const Problem&)>;
    Reader(RunSink onRun, ProblemSink onProblem);

    // Any piece of the input; lines may span pieces.
    void Feed(std::string_view bytes);
    // The input's end: the last line, and a run left open.
    void Finish();

    const Counts& Totals() const { return counts_; }

private:
    void Line(std::string_view line);
    void Record(std::string_view text);
    void Unstamped(std::string_view line);
    void StartRun(std::string_view stamp, std::string_view version);
    void EndRun();
    void Report(ProblemKind kind);
    void NoteStamp(std::string_view stamp);
    std::string_view Kept(std::string_view value);

    RunSink onRun_;
    ProblemSink onProblem_;
    Counts counts_;
    std::string carry_;          // a line begun in an earlier piece
    bool open_ = false;          // a run is open
    bool inBanner_ = false;      // the last record was a banner line
    std::uint64_t stamped_ = 0;  // stamped records so far
    Run run_;
    std::array<char, 19> lastStamp_{};  // date and time of the run's last dated stamp
    bool haveLastStamp_ = false;
    std::string deletePath_;  // the path of the last "delete" line
    bool haveDelete_ = false;
};

// Classifies a run whose records have all been seen (Reader does this itself).
void Judge(Run& run);

}  // namespace vorla::logreader
