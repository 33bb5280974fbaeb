#pragma once
// What the reader prints of each run and of them all: a line of text, a JSON
// object, a CSV row, and the summary. Every text here is UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/logreader.h"

namespace reader {

// One run as it is shown: the log's record, its names decoded, and its file.
struct RunView {
    std::string file;  // the log it came from, as named on the command line
    vorla::logreader::Run run;
    std::optional<std::string> directory;  // UTF-8
    std::vector<std::string> stayed;       // UTF-8
    std::optional<std::string> limitText;  // UTF-8
    std::string application;               // UTF-8
    std::string reason;                    // UTF-8
};

// Whether the log shows every listed entry gone: true, false, or nothing when
// it cannot tell (an entry of size 0, such as a subdirectory, gets no line of
// its own when it stays).
std::optional<bool> AllGone(const vorla::logreader::Run& run);
// Bytes the run deleted, as far as the log shows: the total of an emptied run.
std::optional<std::int64_t> FreedBytes(const vorla::logreader::Run& run);
// `sum` + `bytes` (each 0 or more), held at the largest count there is: a log's totals of 18 digits
// add up past it in ten runs, and a count of bytes never wraps round to a negative one.
std::int64_t AddBytes(std::int64_t sum, std::int64_t bytes);

// The fields, in the order of the CSV's columns.
nlohmann::ordered_json RunObject(const RunView& v);
const std::vector<std::string>& CsvColumns();

using vorla::logreader::OutcomeWords;
// The outcome in words, with the names that stayed or the reason.
std::string OutcomeText(const RunView& v);
// What the window's boxes were changed to before the job, or "" when they were not:
// "the limit box was changed to -1 before the job".
std::string BoxesChanged(const RunView& v);
std::string TextLine(const RunView& v);
// Text for a terminal: each control character (a CR, an ESC that would begin a sequence) as \xNN.
std::string Printable(std::string_view text);
// The byte-order mark that opens the CSV, so that a spreadsheet reads it as UTF-8, not as its ANSI code page.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
std::string CsvHeader();
std::string CsvRow(const RunView& v);
// One field of a CSV row: quoted when it holds a quote, a comma, a line end
// or leading or trailing blanks; quotes inside doubled.
std::string CsvField(const std::string& s);

class Summary {
public:
    void Add(const RunView& v);
    std::string Text() const;
    nlohmann::ordered_json Object() const;
    std::uint64_t runs = 0;
    std::uint64_t byOutcome[6] = {};
    std::int64_t freed = 0;
    std::uint64_t freedUnknown = 0;  // runs that deleted, but what the log cannot tell
    std::optional<RunView> lastRun;  // the latest start
    std::uint64_t files = 0;
};

std::string WithThousands(std::int64_t v);

}  // namespace reader
