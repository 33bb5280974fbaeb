#pragma once
// The status board: one row per log and directory, with what an administrator
// opens the reader for (the last run, the last emptying, the last failure, a
// directory no run has reached lately), problems first; and the same rows as
// metrics in the Prometheus text format, for a textfile collector.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report.h"

namespace reader {

// Why a row needs a look, in the order the board lists them.
enum class State { Failed, EndedOutside, EntriesStayed, Stale, Fine };
std::string_view StateName(State s);   // "failed", ..., "fine": the page's classes
std::string_view StateWords(State s);  // "last run failed", ...

struct BoardRow {
    std::string machine, file;
    std::optional<std::string> directory;  // UTF-8
    std::uint64_t runs = 0, failures = 0;
    std::uint64_t byOutcome[6] = {};
    std::int64_t freed = 0;  // bytes, as far as the log shows
    // The last run: the latest start (a run without a date counts only while no run has one).
    std::optional<RunView> last;
    std::optional<vorla::logreader::DateTime> lastEmptied;
    std::optional<RunView> lastFailure;
    State state = State::Fine;
    bool stale = false;  // no run in the hours the board was told
};

class Board {
public:
    void Add(const RunView& v, const std::string& machine);
    // The rows, problems first, then by machine and directory; `now` and
    // `staleHours` tell which directories no run reached lately.
    std::vector<BoardRow> Rows(const vorla::logreader::DateTime& now, int staleHours) const;

private:
    std::map<std::pair<std::string, std::string>, BoardRow> rows_;  // by file and directory
};

// The board in words, a line per row, with a heading.
std::string BoardText(const std::vector<BoardRow>& rows, const vorla::logreader::DateTime& now, int staleHours);
// The limit as the board says it: "100 MB", "\"abc\" (not a number)", "none logged".
std::string LimitWords(const RunView* v);

// The rows as Prometheus metrics. Stamps are the log's local time, read in
// this machine's zone (`toEpoch`).
std::string Metrics(const std::vector<BoardRow>& rows,
                    std::int64_t (*toEpoch)(const vorla::logreader::DateTime&));
// A label's value with "\", the quote and line ends escaped as the format wants.
std::string LabelValue(const std::string& s);

}  // namespace reader
