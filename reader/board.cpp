/*
 * Gathers the runs read from logs into one row per log file and directory, grades each row, and
 * renders the rows as text for people or as metrics in the Prometheus text format. Board::Add
 * folds in one run at a time; Board::Rows then copies the rows, sets their state against a given
 * time and sorts them. BoardText and Metrics work on that result and dereference each row's last
 * run unchecked, so they need rows that went through Add.
 */
#include "board.h"

#include <algorithm>
#include <tuple>

#include "core/limit.h"

namespace reader {

using vorla::logreader::DateTime;
using vorla::logreader::IsoText;
using vorla::logreader::Outcome;
using vorla::logreader::SecondsOf;

namespace {

// A run whose entries stayed is not a failure here: it gets its own state in Rows but leaves the
// failure count and lastFailure alone.
bool IsFailure(Outcome o) {
    return o == Outcome::Failed || o == Outcome::EndedOutside;
}

// Whether `v` is later than what `held` holds: by start, a dated run later than an undated one.
bool Later(const RunView& v, const std::optional<RunView>& held) {
    if (!held) return true;
    // An undated run replaces only another undated one, so it can never push out a run whose time
    // is known.
    if (!v.run.start) return !held->run.start;
    // On equal starts the newcomer wins, so among runs of the same second the one added last is
    // kept.
    return !held->run.start || SecondsOf(*v.run.start) >= SecondsOf(*held->run.start);
}

std::string When(const std::optional<DateTime>& t) {
    return t ? IsoText(*t) : std::string("cannot tell");
}

}  // namespace

std::string_view StateName(State s) {
    switch (s) {
    case State::Failed:
        return "failed";
    case State::EndedOutside:
        return "ended_from_outside";
    case State::EntriesStayed:
        return "entries_stayed";
    case State::Stale:
        return "stale";
    case State::Fine:
        return "fine";
    }
    // Reached only by a value that no case names.
    return "?";
}

std::string_view StateWords(State s) {
    switch (s) {
    case State::Failed:
        return "last run failed";
    case State::EndedOutside:
        return "last run ended from outside";
    case State::EntriesStayed:
        return "entries stayed";
    case State::Stale:
        return "no recent run";
    case State::Fine:
        return "fine";
    }
    return "?";
}

void Board::Add(const RunView& v, const std::string& machine) {
    // A run without a directory gets the same key as one with an empty name. The lookup creates a
    // missing row, which the zero run count below then reveals as new.
    BoardRow& row = rows_[{v.file, v.directory.value_or(std::string())}];
    if (row.runs == 0) {
        row.machine = machine;
        row.file = v.file;
        row.directory = v.directory;
    }
    ++row.runs;
    // The outcome's number is the index, and Metrics walks 0 to 5 the same way, so a change to
    // Outcome's values must be carried through in both places.
    ++row.byOutcome[static_cast<int>(v.run.outcome)];
    if (const std::optional<std::int64_t> f = FreedBytes(v.run)) row.freed = AddBytes(row.freed, *f);
    if (IsFailure(v.run.outcome)) {
        ++row.failures;
        if (Later(v, row.lastFailure)) row.lastFailure = v;
    }
    // Only a start time is kept here, so an emptied run without one changes nothing.
    if (v.run.outcome == Outcome::Emptied && v.run.start &&
        (!row.lastEmptied || SecondsOf(*v.run.start) >= SecondsOf(*row.lastEmptied))) {
        row.lastEmptied = v.run.start;
    }
    // Later accepts anything over an empty slot, so a row's first run always lands here and last
    // is set from then on.
    if (Later(v, row.last)) row.last = v;
}

std::vector<BoardRow> Board::Rows(const DateTime& now, int staleHours) const {
    std::vector<BoardRow> rows;
    rows.reserve(rows_.size());
    // Runs that start before this second are stale: with staleHours 24 it lies 86400 seconds
    // before now. The cast comes before the multiplication so that the product is worked out in 64
    // bits.
    const std::int64_t since = SecondsOf(now) - static_cast<std::int64_t>(staleHours) * 3600;
    for (const auto& [key, r] : rows_) {
        BoardRow row = r;
        const Outcome o = row.last->run.outcome;
        // A run exactly at the cutoff still counts as recent; one without a start cannot prove
        // that it is, so it counts as stale.
        row.stale = !row.last->run.start || SecondsOf(*row.last->run.start) < since;
        // A bad outcome outranks staleness, and the stale flag stays set beside it for BoardText
        // to mention. A row that matches no branch keeps the state BoardRow starts with, as Add
        // never sets one.
        if (o == Outcome::Failed) {
            row.state = State::Failed;
        } else if (o == Outcome::EndedOutside) {
            row.state = State::EndedOutside;
        } else if (o == Outcome::EntriesStayed) {
            row.state = State::EntriesStayed;
        } else if (row.stale) {
            row.state = State::Stale;
        }
        rows.push_back(std::move(row));
    }
    // State compares by its enumerators' order, so that order decides which problems come first.
    // Within a state, a row without a directory sorts before those of the same machine that have
    // one.
    std::stable_sort(rows.begin(), rows.end(), [](const BoardRow& a, const BoardRow& b) {
        return std::tie(a.state, a.machine, a.directory, a.file) < std::tie(b.state, b.machine, b.directory, b.file);
    });
    return rows;
}

// The raw text decides whether a limit was logged at all, the parsed number how it is shown: a
// text such as abc without a number comes back in quotes.
std::string LimitWords(const RunView* v) {
    if (v == nullptr || !v->limitText) return "none logged";
    if (v->run.limit) return WithThousands(*v->run.limit) + " MB";
    return "\"" + *v->limitText + "\" (not a number)";
}

// Pass the same now and staleHours as to Rows: the heading only words them, while the stale flags
// were settled there. Each row is built without its line end, which is added after Printable has
// escaped the control characters.
std::string BoardText(const std::vector<BoardRow>& rows, const DateTime& now, int staleHours) {
    std::string s = "status of each log and directory, problems first (no recent run: none in the " +
                    std::to_string(staleHours) + (staleHours == 1 ? " hour" : " hours") + " before " + IsoText(now) +
                    "):\n";
    for (const BoardRow& r : rows) {
        const RunView& last = *r.last;
        std::string row = std::string(StateWords(r.state)) + "  " + r.machine + "  " +
                          r.directory.value_or("(no directory)") + "  limit " + LimitWords(&last) + "  last run " +
                          When(last.run.start) + ": " + std::string(OutcomeWords(last.run.outcome));
        if (last.run.limitChanged || last.run.directoryChanged) row += " (" + BoxesChanged(last) + ")";
        row += "  last emptied " + (r.lastEmptied ? IsoText(*r.lastEmptied) : std::string("never"));
        if (r.lastFailure) {
            row += "  last failure " + When(r.lastFailure->run.start) + ": " + OutcomeText(*r.lastFailure);
        } else {
            row += "  no failure";
        }
        // The note on staleness is added only where another state hides it, since the words for
        // State::Stale already say so.
        row += "  " + WithThousands(static_cast<std::int64_t>(r.runs)) + (r.runs == 1 ? " run, " : " runs, ") +
               WithThousands(static_cast<std::int64_t>(r.failures)) + (r.failures == 1 ? " failure" : " failures") +
               (r.stale && r.state != State::Stale
                    ? "  no run in the last " + std::to_string(staleHours) + (staleHours == 1 ? " hour" : " hours")
                    : std::string()) +
               "  (" + r.file + ")";
        // A name from a log reaches a terminal: its control characters as \xNN, as no sequence.
        s += "  " + Printable(row) + "\n";
    }
    return s;
}

// Escapes a label value character by character, so an added backslash is never escaped again:
// C:\Temp becomes C:\\Temp. A bare quote would end the value early, and a bare newline would cut
// the sample line in two.
std::string LabelValue(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            // No line end reaches the file unescaped; a CR stands as a blank.
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Makes one pass over the rows per metric, because the format wants all samples of a metric
// together under its HELP and TYPE lines. Neither state nor stale is written out.
std::string Metrics(const std::vector<BoardRow>& rows, std::int64_t (*toEpoch)(const DateTime&)) {
    struct Family {
        const char* name;
        const char* type;
        const char* help;
    };
    // File and directory are the pair by which Add keeps rows apart, so they also tell the series
    // apart.
    const auto labels = [](const BoardRow& r) {
        return "machine=\"" + LabelValue(r.machine) + "\",log=\"" + LabelValue(r.file) + "\",directory=\"" +
               LabelValue(r.directory.value_or("")) + "\"";
    };
    std::string s;
    const auto family = [&s](const Family& f) {
        s += std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " " + f.type + "\n";
    };
    const auto sample = [&s](const char* name, const std::string& l, std::int64_t value) {
        s += std::string(name) + "{" + l + "} " + std::to_string(value) + "\n";
    };

    family({"vorla_last_run_timestamp_seconds", "gauge",
            "Start of the directory's last run, in seconds since 1970 (the log's local time read in this "
            "machine's zone)."});
    for (const BoardRow& r : rows) {
        // An undated run gets no sample, as a made-up 0 would read as 1970.
        if (r.last->run.start) sample("vorla_last_run_timestamp_seconds", labels(r), toEpoch(*r.last->run.start));
    }
    family({"vorla_last_run_outcome", "gauge", "The last run's outcome: 1 for the one it had, 0 for the others."});
    for (const BoardRow& r : rows) {
        // Writes six samples per row, exactly one of them 1 as long as the outcome's number is
        // within 0 to 5.
        for (int o = 0; o < 6; ++o) {
            const auto outcome = static_cast<Outcome>(o);
            sample("vorla_last_run_outcome",
                   labels(r) + ",outcome=\"" + std::string(vorla::logreader::OutcomeName(outcome)) + "\"",
                   r.last->run.outcome == outcome ? 1 : 0);
        }
    }
    family({"vorla_last_run_total_bytes", "gauge", "The directory's total as the last run that measured it logged."});
    for (const BoardRow& r : rows) {
        if (r.last->run.total) sample("vorla_last_run_total_bytes", labels(r), *r.last->run.total);
    }
    family({"vorla_limit_bytes", "gauge", "The last run's limit in bytes (absent when it was not a number)."});
    for (const BoardRow& r : rows) {
        if (r.last->run.limit) {
            // Widened before the multiplication, so that a large limit in megabytes does not
            // overflow a narrower type.
            sample("vorla_limit_bytes", labels(r),
                   static_cast<std::int64_t>(*r.last->run.limit) * vorla::kBytesPerMegabyte);
        }
    }
    family({"vorla_last_emptied_timestamp_seconds", "gauge",
            "Start of the last run that emptied the directory, in seconds since 1970 (absent: none in the logs)."});
    for (const BoardRow& r : rows) {
        if (r.lastEmptied) sample("vorla_last_emptied_timestamp_seconds", labels(r), toEpoch(*r.lastEmptied));
    }
    family({"vorla_runs_total", "counter", "Runs in the logs read, by outcome."});
    for (const BoardRow& r : rows) {
        // Outcomes that never occurred are written as 0, so each series exists before its first
        // such run.
        for (int o = 0; o < 6; ++o) {
            sample(
                "vorla_runs_total",
                labels(r) + ",outcome=\"" + std::string(vorla::logreader::OutcomeName(static_cast<Outcome>(o))) + "\"",
                static_cast<std::int64_t>(r.byOutcome[o]));
        }
    }
    family({"vorla_freed_bytes_total", "counter",
            "Bytes the runs deleted, as far as the logs show (runs in which entries stayed are not counted)."});
    // Written even at 0; runs for which FreedBytes gave no value added nothing to this sum.
    for (const BoardRow& r : rows) sample("vorla_freed_bytes_total", labels(r), r.freed);
    return s;
}

}  // namespace reader
