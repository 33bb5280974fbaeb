// vorla-log: what vorla did, read from its logs.
//
//   vorla-log [--json | --csv] [--html FILE] [--prom FILE] [--since DATE] [--stale HOURS] [--now DATE]
//             [--code-page N] [--name MACHINE] LOGFILE...
//
// The status board and one line per run, then a summary; --json one object per
// line (the runs, then the summary), --csv one row per run. Exit code 0 when every log could be read
// (odd lines in it are named on stderr), 1 when one could not, 64 for a wrong
// command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "core/logreader.h"
#include "page.h"
#include "platform.h"
#include "report.h"

namespace {

using vorla::logreader::Problem;
using vorla::logreader::ProblemKind;

constexpr int kUsage = 64;
// Lines of one kind named for each log before the rest are only counted.
constexpr std::uint64_t kNamedProblems = 5;

// Printed to stdout for --help, and to stderr after the specific message when the command line is
// wrong. The default of 26 hours is written out here by hand, so it has to change together with
// Options::staleHours.
const char* const kUsageText =
    "usage: vorla-log [--json | --csv] [--html FILE] [--prom FILE] [--since DATE] [--stale HOURS] [--now DATE]\n"
    "                 [--code-page N] [--name MACHINE] LOGFILE...\n"
    "  --json          one JSON object per line: each run, then the summary\n"
    "  --csv           one row per run, with a header (UTF-8 with a byte-order mark)\n"
    "  --html FILE     also a page: the status board, a chart per directory, the runs per day, the failures\n"
    "                  by reason and the runs, newest first\n"
    "  --prom FILE     also the status as Prometheus metrics, for a textfile collector\n"
    "  --since DATE    only runs that started at or after DATE (yyyy-mm-dd[Thh:mm[:ss]], local time)\n"
    "  --stale HOURS   a directory with no run in the last HOURS needs a look (default 26)\n"
    "  --now DATE      the moment the board judges from (default: this machine's clock, local time)\n"
    "  --code-page N   the code page the log's names are in (default: the system's on Windows, 1252 elsewhere)\n"
    "  --name MACHINE  the machine of the next LOGFILE (default: the name of the folder it is in)\n";

enum class Format { Text, Json, Csv };

// What the command line asks for. The files and machines vectors run in parallel: ParseArguments
// pushes to both at once, and Program::Run reads them with one index, so neither may be filtered
// or sorted alone.
struct Options {
    Format format = Format::Text;
    std::optional<std::string> html, prom;
    int staleHours = 26;
    std::optional<vorla::logreader::DateTime> now;
    std::vector<std::string> machines;  // for each file: "" for its folder's name
    std::optional<vorla::logreader::DateTime> since;
    unsigned codePage = reader::DefaultCodePage();
    std::vector<std::string> files;
};

void Err(const std::string& text) {
    reader::Write(stderr, text);
}

// Walks the arguments once from index 1, past the program's own name. Each refusal writes its
// reason to stderr before the empty result, so main only has to add the usage text. An option that
// is given twice keeps its last value, except where a check below refuses it.
std::optional<Options> ParseArguments(const std::vector<std::string>& args) {
    Options o;
    bool formatGiven = false;
    bool onlyFiles = false;
    std::optional<std::string> name;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value, whatever it looks like, and moves the
        // loop past it: "--html --json" writes a page to a file called "--json". The message can
        // still name the option after the index moves, since a refers to the element and not to
        // the index.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                Err("vorla-log: " + a + " needs a value\n");
                return std::nullopt;
            }
            return args[++i];
        };
        // A lone "-", an empty argument and everything after "--" are taken as file names. The
        // test for empty has to come before a[0] is looked at.
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            o.files.push_back(a);
            // The pending name goes to this file alone and is then cleared: "--name A x.log y.log"
            // gives the machines "A" and "", and the second falls back to its folder's name.
            o.machines.push_back(name.value_or(""));
            name.reset();
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--json" || a == "--csv") {
            const Format f = a == "--json" ? Format::Json : Format::Csv;
            // The same format given twice is accepted; only the two different ones together are
            // refused.
            if (formatGiven && o.format != f) {
                Err("vorla-log: --json and --csv go one at a time\n");
                return std::nullopt;
            }
            formatGiven = true;
            o.format = f;
        } else if (a == "--html") {
            const auto v = value();
            if (!v) return std::nullopt;
            o.html = *v;
        } else if (a == "--prom") {
            const auto v = value();
            if (!v) return std::nullopt;
            o.prom = *v;
        } else if (a == "--name") {
            const auto v = value();
            if (!v) return std::nullopt;
            // An empty name cannot be let through, because "" in the machines vector already means
            // that the folder's name is to be used.
            if (v->empty()) {
                Err("vorla-log: --name needs a name\n");
                return std::nullopt;
            }
            if (name) {
                // Each --name is for the log after it: the first would name none.
                Err("vorla-log: --name " + *name + " names no log file after it\n");
                return std::nullopt;
            }
            name = *v;
        } else if (a == "--stale") {
            const auto v = value();
            if (!v) return std::nullopt;
            char* end = nullptr;
            const long h = std::strtol(v->c_str(), &end, 10);
            // An empty value needs its own test, since strtol then stops at the terminating zero
            // just as it does after a good number. "26h" stops at the h and is refused; a number
            // too large for long comes back as LONG_MAX and fails the upper bound, which also
            // keeps the cast to int in range.
            if (v->empty() || *end != '\0' || h < 1 || h > 100000) {
                Err("vorla-log: --stale " + *v + ": not a number of hours such as 26\n");
                return std::nullopt;
            }
            o.staleHours = static_cast<int>(h);
        } else if (a == "--now") {
            const auto v = value();
            if (!v) return std::nullopt;
            o.now = vorla::logreader::ParseIsoDate(*v);
            if (!o.now) {
                Err("vorla-log: --now " + *v + ": not a date such as 2026-12-21 or 2026-12-21T08:00\n");
                return std::nullopt;
            }
        } else if (a == "--since") {
            const auto v = value();
            if (!v) return std::nullopt;
            o.since = vorla::logreader::ParseIsoDate(*v);
            if (!o.since) {
                Err("vorla-log: --since " + *v + ": not a date such as 2026-12-21 or 2026-12-21T08:00\n");
                return std::nullopt;
            }
        } else if (a == "--code-page") {
            const auto v = value();
            if (!v) return std::nullopt;
            char* end = nullptr;
            const unsigned long cp = std::strtoul(v->c_str(), &end, 10);
            // strtoul takes a minus sign and wraps the value round, so "-1" arrives as the largest
            // unsigned long and is refused by the upper bound. Zero is refused too, which also
            // covers text that holds no digits.
            if (v->empty() || *end != '\0' || cp == 0 || cp > 65535) {
                Err("vorla-log: --code-page " + *v + ": not a code page number such as 1252\n");
                return std::nullopt;
            }
            o.codePage = static_cast<unsigned>(cp);
        } else if (a == "--help" || a == "-h") {
            reader::Write(stdout, kUsageText);
            std::exit(0);
        } else {
            Err("vorla-log: unknown option " + a + "\n");
            return std::nullopt;
        }
    }
    if (o.files.empty()) {
        Err("vorla-log: no log file given\n");
        return std::nullopt;
    }
    // A name still pending here was followed by no log file. The same message is given earlier
    // when a second --name arrives before a file has used up the first.
    if (name) {
        Err("vorla-log: --name " + *name + " names no log file after it\n");
        return std::nullopt;
    }
    return o;
}

// The words stand both after a line's number and after a count of further lines, so they have to
// read well in either place. The return below the switch answers for a value that is none of the
// enumerators.
std::string ProblemText(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::CutShort:
        return "the last line is cut short (no line end): skipped";
    case ProblemKind::Binary:
        return "binary bytes, which no record of vorla's holds";
    case ProblemKind::Foreign:
        return "not a line of vorla's log: skipped";
    case ProblemKind::OutsideRun:
        return "a record outside any run (the run's start is not in this file): skipped";
    case ProblemKind::BegunAnew:
        return "the log begins anew here (a new banner); a run left open before it ended there";
    }
    return "?";
}

vorla::logreader::DateTime LocalNow() {
    const std::time_t t = std::time(nullptr);
    // localtime returns a pointer to storage that later calls reuse, so the fields are copied out
    // at once. On failure the result is a default DateTime. The year is counted from 1900 and the
    // month from 0, hence the two corrections.
    const std::tm* tm = std::localtime(&t);
    vorla::logreader::DateTime d;
    if (tm == nullptr) return d;
    d.year = tm->tm_year + 1900;
    d.month = tm->tm_mon + 1;
    d.day = tm->tm_mday;
    d.hour = tm->tm_hour;
    d.minute = tm->tm_min;
    d.second = tm->tm_sec;
    return d;
}

// A stamp of local time as seconds since 1970, in this machine's zone.
std::int64_t LocalEpoch(const vorla::logreader::DateTime& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    // A negative value lets mktime work out whether summer time applied at that moment. Zero would
    // state that it did not, and put summer stamps an hour off in zones that have it.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t != static_cast<std::time_t>(-1)) return static_cast<std::int64_t>(t);
    // Outside what this system's clock reaches: as if the zone were UTC.
    return vorla::logreader::SecondsOf(d) - vorla::logreader::SecondsOf(vorla::logreader::DateTime{1970, 1, 1});
}

// One pass over all the logs. Run opens them in turn, ReadLog feeds the bytes to the log reader,
// and Take turns each finished run into a view for the summary, the board and the chosen output.
// The summary and the board pile up across logs and are never reset, so Run is meant to be called
// once per object.
class Program {
public:
    explicit Program(Options o)
        : options_(std::move(o)), decoder_(options_.codePage), now_(options_.now.value_or(LocalNow())) {}

    // A log that cannot be read, or a page or metrics file that cannot be written, sets the result
    // to 1 but stops nothing: the other logs are still read and the other outputs still made.
    int Run() {
        if (!decoder_.Usable()) {
            Err("vorla-log: code page " + std::to_string(options_.codePage) +
                " cannot be read on this system; names are shown as UTF-8 where they are\n");
        }
        // The byte-order mark and header go out before any log is opened, so they stand once at
        // the top however many logs follow, and are there even when no run is found.
        if (options_.format == Format::Csv) Out(std::string(reader::kUtf8Bom) + reader::CsvHeader());
        int code = 0;
        for (std::size_t i = 0; i < options_.files.size(); ++i) {
            const std::string& file = options_.files[i];
            // The board, the page and the metrics' labels take only UTF-8: a folder's
            // or a --name's bytes in another code page show as U+FFFD.
            machine_ =
                reader::ValidUtf8(options_.machines[i].empty() ? reader::FolderName(file) : options_.machines[i]);
            // Where neither --name nor the folder gives a name, the path of the log itself stands
            // in, so that the machine column is not left blank.
            if (machine_.empty()) machine_ = reader::ValidUtf8(file);
            if (!ReadLog(file)) code = 1;
        }
        summary_.files = options_.files.size();
        // The rows can only be made once all logs are read, since they are ordered across logs.
        // The text, the page and the metrics share this one result and so agree on each row's
        // state.
        const std::vector<reader::BoardRow> rows = board_.Rows(now_, options_.staleHours);
        if (options_.format == Format::Text) {
            // The board opens the text: the runs' lines wait for it.
            Out(reader::BoardText(rows, now_, options_.staleHours) + "\n");
            for (const std::string& line : textLines_) Out(line);
            Out(summary_.Text());
        }
        // The indent of -1 keeps the whole object on one line, as one object per line requires.
        // The csv format gets no summary, because its rows all have the same columns.
        if (options_.format == Format::Json) Out(summary_.Object().dump(-1, ' ', false, kReplace) + "\n");
        if (options_.html && !WritePage(rows)) code = 1;
        if (options_.prom && !WriteMetrics(rows)) code = 1;
        std::fflush(stdout);
        return code;
    }

private:
    // With this handler, bytes that are not valid UTF-8 are written as U+FFFD. The library's
    // default would throw from dump and end the whole program on one odd name.
    static constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

    void Out(const std::string& text) { reader::Write(stdout, text); }

    // Returns false only when the file cannot be opened or reading breaks off. An empty file, or
    // one that is no log of vorla's, gets a message but counts as read. Runs reach Take while the
    // file is still being read, so those found before a read error stay in the board and the
    // summary.
    bool ReadLog(const std::string& file) {
        std::FILE* f = reader::OpenRead(file);
        if (f == nullptr) {
            Err("vorla-log: " + file + ": cannot be read: " + std::strerror(errno) + "\n");
            return false;
        }
        // Closes the file on each way out of this method, also when something below throws.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
        std::uint64_t named[vorla::logreader::kProblemKinds] = {};
        std::vector<std::string> messages;  // said once the file is read: a file of another program's gets one
        std::uint64_t runs = 0;
        vorla::logreader::Reader reader(
            [&](vorla::logreader::Run&& run) {
                ++runs;
                Take(file, std::move(run));
            },
            [&](const Problem& p) {
                // The count goes up for each problem, but only the first five of a kind are kept
                // as messages. With seven foreign lines the counts 0 to 4 pass the test, five
                // lines are named, and the loop after reading says "2 more line(s)".
                if (named[static_cast<int>(p.kind)]++ < kNamedProblems) {
                    messages.push_back("vorla-log: " + file + ":" + std::to_string(p.line) + ": " +
                                       ProblemText(p.kind) + "\n");
                }
            });
        // A fixed buffer: memory stays the same however long the log.
        static std::vector<char> buffer(1 << 20);
        std::uint64_t bytes = 0;
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
            if (n > 0) {
                bytes += n;
                reader.Feed(std::string_view(buffer.data(), n));
            }
            // A short read means the end or an error, and ferror tells the two apart below. A file
            // of exactly 1 MiB fills the buffer once, then gives a read of zero bytes that ends
            // the loop.
            if (n < buffer.size()) break;
        }
        if (std::ferror(f)) {
            reader.Finish();
            Err("vorla-log: " + file + ": reading stopped after " + std::to_string(bytes) +
                " bytes: " + std::strerror(errno) + "\n");
            return false;
        }
        reader.Finish();
        const vorla::logreader::Counts& c = reader.Totals();
        // This has to come before the test on records: an empty file has no records either, and
        // would otherwise be called a log of some other program.
        if (bytes == 0) {
            Err("vorla-log: " + file + ": empty: no runs\n");
            return true;
        }
        if (c.records == 0) {
            Err("vorla-log: " + file + ": no line of vorla's log in its " + std::to_string(c.lines) +
                " line(s): not a log of vorla's\n");
            return true;
        }
        for (const std::string& m : messages) Err(m);
        for (int k = 0; k < vorla::logreader::kProblemKinds; ++k) {
            if (named[k] > kNamedProblems) {
                Err("vorla-log: " + file + ": " + std::to_string(named[k] - kNamedProblems) +
                    " more line(s): " + ProblemText(static_cast<ProblemKind>(k)) + "\n");
            }
        }
        // The count is taken before Take applies --since, so a log whose runs are all older than
        // the date does not get this message.
        if (runs == 0) Err("vorla-log: " + file + ": no run in it\n");
        return true;
    }

    void Take(const std::string& file, vorla::logreader::Run&& run) {
        // A run without a start cannot be shown to lie after the date, so --since leaves it out. A
        // run that starts exactly at the date is kept. What is left out here is missing from the
        // summary, the board and each output alike.
        if (options_.since &&
            (!run.start || vorla::logreader::SecondsOf(*run.start) < vorla::logreader::SecondsOf(*options_.since))) {
            return;
        }
        reader::RunView v;
        // The path comes from the command line, so it is only checked as UTF-8. The names from
        // inside the log go through the decoder, which knows the log's code page.
        v.file = reader::ValidUtf8(file);
        if (run.directory) v.directory = decoder_.ToUtf8(*run.directory);
        if (run.limitText) v.limitText = decoder_.ToUtf8(*run.limitText);
        for (const std::string& name : run.stayed) v.stayed.push_back(decoder_.ToUtf8(name));
        v.application = decoder_.ToUtf8(run.application);
        v.reason = decoder_.ToUtf8(run.reason);
        // The move comes last because the lines above still read from run; from here on its fields
        // are reached through v.run.
        v.run = std::move(run);
        summary_.Add(v);
        board_.Add(v, machine_);
        switch (options_.format) {
        case Format::Text:
            // Text lines are held back until the board has been printed above them, so this format
            // uses memory for each run, while the json and csv branches write at once.
            textLines_.push_back(reader::Printable(reader::TextLine(v)) + "\n");
            break;
        case Format::Json: {
            nlohmann::ordered_json j;
            // An ordered_json keeps its keys in the order they are added, so "record" comes first
            // on each line and tells a run from the summary.
            j["record"] = "run";
            j.update(reader::RunObject(v));
            j["machine"] = machine_;
            j["directory_changed"] = v.run.directoryChanged;
            j["limit_changed"] = v.run.limitChanged;
            Out(j.dump(-1, ' ', false, kReplace) + "\n");
            break;
        }
        case Format::Csv:
            Out(reader::CsvRow(v));
            break;
        }
        // Only the page needs the runs kept; the names are what grows, so keep them few.
        if (options_.html) kept_.push_back(std::move(v));
    }

    // Writes straight to the target, without the detour through a temporary file that WriteMetrics
    // takes. The file is opened before the page is built, so a path that cannot be written is
    // found before that work is done.
    bool WritePage(const std::vector<reader::BoardRow>& rows) {
        std::FILE* f = reader::OpenWrite(*options_.html);
        if (f == nullptr) {
            Err("vorla-log: " + *options_.html + ": cannot be written: " + std::strerror(errno) + "\n");
            return false;
        }
        reader::PageFacts facts;
        // The time of making is always the clock's, while facts.now may come from --now: a page
        // judged from a past moment still says when it was really made.
        facts.made = LocalNow();
        facts.now = now_;
        facts.staleHours = options_.staleHours;
        facts.since = options_.since;
        for (const std::string& file : options_.files) facts.files.push_back(reader::ValidUtf8(file));
        const std::string page = reader::Page(kept_, summary_, rows, facts);
        const bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
        // fclose stands first in the test so that the file is closed even after a short write. Its
        // result counts as well, because buffered bytes may reach the disk only now, and a full
        // disk may show only here.
        if (std::fclose(f) != 0 || !ok) {
            Err("vorla-log: " + *options_.html + ": cannot be written\n");
            return false;
        }
        return true;
    }

    // A collector reads every file of its folder that ends in .prom: the new
    // file is written under another name beside it and then put in place.
    bool WriteMetrics(const std::vector<reader::BoardRow>& rows) {
        const std::string& target = *options_.prom;
        const std::string text = reader::Metrics(rows, LocalEpoch);
        if (reader::IsDevice(target)) {
            // /dev/stdout, a pipe: a rename would put a file in the place of the device itself.
            // What went to stdout comes first, when this is it.
            std::fflush(stdout);
            std::FILE* f = reader::OpenWrite(target);
            const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
            // The file is closed whenever it was opened, also after a short write, and ok covers
            // the case where it was not opened at all.
            if ((f != nullptr && std::fclose(f) != 0) || !ok) {
                Err("vorla-log: " + target + ": cannot be written\n");
                return false;
            }
            return true;
        }
        // The suffix comes after the whole name, so "vorla.prom" is written as "vorla.prom.tmp",
        // which no longer ends in .prom and is passed over by the collector.
        const std::string temporary = target + ".tmp";
        std::FILE* f = reader::OpenWrite(temporary);
        if (f == nullptr) {
            Err("vorla-log: " + temporary + ": cannot be written: " + std::strerror(errno) + "\n");
            return false;
        }
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // The new file must be written and closed without error before it may take the target's
        // place; otherwise it is removed and the target is not touched.
        if (std::fclose(f) != 0 || !ok) {
            Err("vorla-log: " + temporary + ": cannot be written\n");
            reader::Remove(temporary);
            return false;
        }
        if (!reader::PutInPlace(temporary, target)) {
            Err("vorla-log: " + target + ": cannot be replaced: " + std::strerror(errno) + "\n");
            reader::Remove(temporary);
            return false;
        }
        return true;
    }

    // Members are initialised in the order they are declared here, and decoder_ and now_ are both
    // built from options_, so it has to stay in front of them.
    Options options_;
    reader::Decoder decoder_;
    // Settled once in the constructor, so that the board and the page judge from the same moment
    // even if reading the logs takes long.
    vorla::logreader::DateTime now_;
    std::string machine_;  // of the log being read
    reader::Summary summary_;
    reader::Board board_;
    std::vector<std::string> textLines_;
    // Filled only when a page is wanted, in the order the logs are read. The page numbers its runs
    // by their place in this vector.
    std::vector<reader::RunView> kept_;
};

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the arguments are parsed, since that step may already write: the help
    // text to stdout, or a refusal to stderr.
    reader::PrepareStreams();
    const std::optional<Options> options = ParseArguments(reader::Arguments(argc, argv));
    if (!options) {
        Err(kUsageText);
        return kUsage;
    }
    try {
        // Building the Program inside the try block means that an exception from its constructor
        // is reported too, and ends in exit code 1 like one from reading.
        return Program(*options).Run();
    } catch (const std::exception& e) {
        Err(std::string("vorla-log: ") + e.what() + "\n");
        return 1;
    }
}
