// The log reader on any bytes: it never fails, reads the same runs however
// the input is cut into pieces, and what it prints of them holds: each CSV row
// splits back into the run's fields, the page's text has no markup of its own
// in it, the board has a row per directory, and every line of the metrics is
// a comment or one sample whose labels no value breaks out of.
// Run by CTest in the native build as fuzz_logreader_corpus (its seeds), fuzz_logreader_run and
// fuzz_logreader_regressions.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/logreader.h"
#include "fuzz/check.h"
#include "reader/board.h"
#include "reader/page.h"
#include "reader/platform.h"
#include "reader/report.h"

namespace {

using vorla::logreader::Problem;
using vorla::logreader::Reader;
using vorla::logreader::Run;

struct Read {
    std::vector<Run> runs;
    std::vector<Problem> problems;
};

Read ReadIn(std::string_view text, std::size_t piece) {
    Read out;
    Reader reader([&out](Run&& r) { out.runs.push_back(std::move(r)); },
                  [&out](const Problem& p) { out.problems.push_back(p); });
    if (piece == 0) {
        reader.Feed(text);
    } else {
        for (std::size_t i = 0; i < text.size(); i += piece) reader.Feed(text.substr(i, piece));
    }
    reader.Finish();
    FUZZ_CHECK(reader.Totals().records <= reader.Totals().lines);
    return out;
}

// A CSV row split back into its fields, the way a spreadsheet reads one:
// RFC 4180, with the row's CR LF at its end.
std::vector<std::string> SplitRow(const std::string& row) {
    FUZZ_CHECK(row.size() >= 2 && row.substr(row.size() - 2) == "\r\n");
    const std::string s = row.substr(0, row.size() - 2);
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
                FUZZ_CHECK(i + 1 == s.size() || s[i + 1] == ',');
            } else {
                fields.back() += c;
            }
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '"') {
            FUZZ_CHECK(fields.back().empty());
            quoted = true;
        } else {
            // Unquoted, a field holds no line end and keeps its blanks.
            FUZZ_CHECK(c != '\r' && c != '\n');
            fields.back() += c;
        }
    }
    FUZZ_CHECK(!quoted);
    return fields;
}

reader::RunView View(const Run& run) {
    reader::RunView v;
    v.file = "f.LOG";
    v.directory = run.directory ? std::optional<std::string>(reader::ValidUtf8(*run.directory)) : std::nullopt;
    v.limitText = run.limitText ? std::optional<std::string>(reader::ValidUtf8(*run.limitText)) : std::nullopt;
    for (const std::string& s : run.stayed) v.stayed.push_back(reader::ValidUtf8(s));
    v.reason = reader::ValidUtf8(run.reason);
    v.run = run;
    return v;
}

void CheckPrinted(const Run& run) {
    const reader::RunView v = View(run);

    const std::vector<std::string> fields = SplitRow(reader::CsvRow(v));
    FUZZ_CHECK(fields.size() == reader::CsvColumns().size());
    // Text a spreadsheet would run as a formula comes back with a ' before it, and none other does.
    const auto same = [](const std::string& field, const std::string& text) {
        const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
        return field == (formula ? "'" + text : text);
    };
    FUZZ_CHECK(same(fields[5], v.directory.value_or("")));
    FUZZ_CHECK(same(fields[9], v.limitText.value_or("")));
    FUZZ_CHECK(same(fields[11], v.reason));

    const std::string escaped = reader::HtmlEscape(v.directory.value_or("") + v.reason);
    FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
}

std::int64_t Epoch(const vorla::logreader::DateTime& t) {
    return vorla::logreader::SecondsOf(t);
}

// A sample: a name, labels in braces whose values are quoted with only escaped quotes inside, a number.
bool SampleLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
    if (i == 0 || i >= line.size() || line[i] != '{') return false;
    ++i;
    while (i < line.size() && line[i] != '}') {
        while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
        if (line.substr(i, 2) != "=\"") return false;
        i += 2;
        while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
        if (i >= line.size()) return false;
        ++i;
        if (i < line.size() && line[i] == ',') ++i;
    }
    if (i >= line.size() || line.substr(i, 2) != "} ") return false;
    for (i += 2; i < line.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])) && line[i] != '-') return false;
    }
    return true;
}

void CheckBoard(const std::vector<Run>& runs) {
    reader::Board board;
    reader::Summary summary;
    std::vector<reader::RunView> views;
    std::set<std::string> directories;
    for (const Run& run : runs) {
        views.push_back(View(run));
        board.Add(views.back(), "m\"\\\n");
        summary.Add(views.back());
        directories.insert(views.back().directory.value_or(""));
    }
    const std::vector<reader::BoardRow> rows = board.Rows(vorla::logreader::DateTime{2027, 1, 1}, 26);
    FUZZ_CHECK(rows.size() == directories.size());
    for (std::size_t i = 1; i < rows.size(); ++i) FUZZ_CHECK(rows[i - 1].state <= rows[i].state);
    const std::string metrics = reader::Metrics(rows, Epoch);
    std::size_t b = 0;
    while (b < metrics.size()) {
        const std::size_t e = metrics.find('\n', b);
        FUZZ_CHECK(e != std::string::npos);
        const std::string_view line(metrics.data() + b, e - b);
        FUZZ_CHECK(line.substr(0, 7) == "# HELP " || line.substr(0, 7) == "# TYPE " || SampleLine(line));
        b = e + 1;
    }
    reader::PageFacts facts;
    facts.files = {"f.LOG"};
    const std::string page = reader::Page(views, summary, rows, facts);
    FUZZ_CHECK(page.find("<script") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the pieces' size; the rest is the log.
    const std::size_t piece = data[0] % 17;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Read whole = ReadIn(text, 0);
    const Read parts = ReadIn(text, piece);
    FUZZ_CHECK(whole.runs.size() == parts.runs.size());
    FUZZ_CHECK(whole.problems.size() == parts.problems.size());
    for (std::size_t i = 0; i < whole.runs.size(); ++i) {
        const Run& a = whole.runs[i];
        const Run& b = parts.runs[i];
        FUZZ_CHECK(a.line == b.line && a.outcome == b.outcome && a.total == b.total && a.entries == b.entries &&
                   a.stayed == b.stayed && a.directory == b.directory && a.reason == b.reason &&
                   a.limitText == b.limitText && a.directoryChanged == b.directoryChanged &&
                   a.limitChanged == b.limitChanged);
        FUZZ_CHECK(a.stayed.size() <= vorla::logreader::kMaxNames && a.stayed.size() <= a.stayedCount);
        FUZZ_CHECK(!a.Seconds() || *a.Seconds() >= 0);
        FUZZ_CHECK(i == 0 || a.line > whole.runs[i - 1].line);
        CheckPrinted(a);
    }
    CheckBoard(whole.runs);
    return 0;
}
