#include "logreader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "limit.h"
#include "logtext.h"
#include "textutil.h"

namespace vorla::logreader {

namespace {

// The record texts as vorla writes them, cut before their variable part.
struct Texts {
    std::string startUp, who, path, size, search, entry, total, delTree, deleteFile, deletedYes, deletedNo, jobEnd,
        messages, warnings, shutDown, bannerStars, bannerTitle;
};

// What is left of `full` once its variable part, `tail`, is taken off its end.
std::string Before(const std::string& full, std::string_view tail) {
    return full.substr(0, full.size() - tail.size());
}

const Texts& T() {
    static const Texts texts = [] {
        Texts t;
        const std::array<std::string, 4> start = StartUpLines("", "");
        t.startUp = start[2];
        t.who = start[3];
        t.path = PathLine("");
        t.size = SizeLine("");
        t.search = SearchLine("");
        t.entry = Before(EntryLine("", 0), "0");
        t.total = Before(TotalLine(0), "0");
        t.delTree = DelTreeLine("");
        t.deleteFile = DeleteLine("");
        t.deletedYes = DeletedLine(true);
        t.deletedNo = DeletedLine(false);
        t.jobEnd = std::string(kJobEndLine);
        t.messages = Before(MessagesLine(0), "0");
        t.warnings = Before(WarningsLine(0), "0");
        t.shutDown = ShutDownLine("");
        const std::array<std::string, 6> banner = BannerLines("D", "T");
        t.bannerStars = Trim(banner[1]);
        const std::string title = Trim(banner[2]);
        t.bannerTitle = title.substr(0, title.find("D - T"));
        return t;
    }();
    return texts;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int Two(const char* p) {
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// Decimal digits only, at most 18 of them; nothing otherwise.
std::optional<std::int64_t> Number(std::string_view s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool ValidDate(const DateTime& t) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days[t.month - 1] && t.year >= 1 && t.hour <= 23 &&
           t.minute <= 59 && t.second <= 59;
}

// "dd.mm.yyyy" and "hh?mm?ss" (the separator any one byte, the same twice),
// as the stamp holds them; nothing for the placeholder of a clock that could
// not be read, or for a date no calendar has.
std::optional<DateTime> StampTime(const char* s) {
    DateTime t;
    t.day = Two(s);
    t.month = Two(s + 3);
    t.year = Two(s + 6) * 100 + Two(s + 8);
    t.hour = Two(s + 11);
    t.minute = Two(s + 14);
    t.second = Two(s + 17);
    if (!ValidDate(t)) return std::nullopt;
    return t;
}

// The stamp's length at the line's start ("v|dd.mm.yyyy|hh:mm:ss|"), or 0.
// The version is what comes before the first "|": a short word without blanks.
std::size_t StampLength(std::string_view line, std::size_t& versionLength) {
    const std::size_t limit = line.size() < 17 ? line.size() : 17;
    std::size_t v = 0;
    while (v < limit && line[v] != '|') {
        if (static_cast<unsigned char>(line[v]) <= ' ') return 0;
        ++v;
    }
    if (v == 0 || v == limit) return 0;
    const std::size_t n = v + 1 + 10 + 1 + 8 + 1;
    if (line.size() < n) return 0;
    const char* d = line.data() + v + 1;
    const char* t = d + 11;
    if (!(IsDigit(d[0]) && IsDigit(d[1]) && d[2] == '.' && IsDigit(d[3]) && IsDigit(d[4]) && d[5] == '.' &&
          IsDigit(d[6]) && IsDigit(d[7]) && IsDigit(d[8]) && IsDigit(d[9]) && d[10] == '|')) {
        return 0;
    }
    if (!(IsDigit(t[0]) && IsDigit(t[1]) && !IsDigit(t[2]) && static_cast<unsigned char>(t[2]) >= ' ' &&
          IsDigit(t[3]) && IsDigit(t[4]) && t[5] == t[2] && IsDigit(t[6]) && IsDigit(t[7]) && t[8] == '|')) {
        return 0;
    }
    versionLength = v;
    return n;
}

// Control bytes that no record holds (a tab may be in a name on Linux, read by Wine).
bool HasControlBytes(std::string_view s) {
    unsigned bad = 0;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        bad |= static_cast<unsigned>(u < 0x20) & static_cast<unsigned>(u != '\t');
    }
    return bad != 0;
}

// A name the single deletions would use, had it stayed (as IsPlainEntryName
// without a code page: a "\\" that is a double-byte character's second byte
// counts as a separator, which only makes the reader more careful). Written
// for the listing's millions of names.
bool PlainName(std::string_view name) {
    static constexpr auto separator = [] {
        std::array<unsigned char, 256> t{};
        t['\\'] = t['/'] = t[':'] = 1;
        return t;
    }();
    unsigned found = 0;
    for (char c : name) found |= separator[static_cast<unsigned char>(c)];
    if (found != 0 || name.empty()) return false;
    if (name.front() != '.' && name.front() != ' ') return true;
    return IsPlainEntryName(name);
}

// "<name> size=<digits>": the name and the size; false for any other text.
bool EntryRecord(std::string_view text, std::string_view& name, std::int64_t& size) {
    std::size_t i = text.size();
    while (i > 0 && IsDigit(text[i - 1])) --i;
    const std::string& marker = T().entry;
    if (i == text.size() || i < marker.size()) return false;
    if (std::memcmp(text.data() + i - marker.size(), marker.data(), marker.size()) != 0) return false;
    const std::optional<std::int64_t> n = Number(text.substr(i));
    if (!n) return false;
    name = text.substr(0, i - marker.size());
    size = *n;
    return true;
}

std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe;
}

}  // namespace

std::string IsoText(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::int64_t SecondsOf(const DateTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::optional<DateTime> ParseIsoDate(std::string_view s) {
    const auto digits = [&s](std::size_t at, std::size_t n) {
        for (std::size_t i = at; i < at + n; ++i) {
            if (i >= s.size() || !IsDigit(s[i])) return false;
        }
        return true;
    };
    if (!(digits(0, 4) && s.size() >= 10 && s[4] == '-' && digits(5, 2) && s[7] == '-' && digits(8, 2))) {
        return std::nullopt;
    }
    DateTime t;
    t.year = Two(s.data()) * 100 + Two(s.data() + 2);
    t.month = Two(s.data() + 5);
    t.day = Two(s.data() + 8);
    if (s.size() > 10) {
        if (!((s[10] == 'T' || s[10] == ' ') && digits(11, 2) && s.size() >= 16 && s[13] == ':' && digits(14, 2))) {
            return std::nullopt;
        }
        t.hour = Two(s.data() + 11);
        t.minute = Two(s.data() + 14);
        if (s.size() > 16) {
            if (!(s.size() == 19 && s[16] == ':' && digits(17, 2))) return std::nullopt;
            t.second = Two(s.data() + 17);
        }
    }
    if (!ValidDate(t)) return std::nullopt;
    return t;
}

std::string_view OutcomeName(Outcome o) {
    switch (o) {
    case Outcome::UnderLimit:
        return "under_limit";
    case Outcome::Emptied:
        return "emptied";
    case Outcome::EntriesStayed:
        return "entries_stayed";
    case Outcome::Failed:
        return "failed";
    case Outcome::NotStarted:
        return "not_started";
    case Outcome::EndedOutside:
        return "ended_from_outside";
    }
    return "?";
}

std::string_view OutcomeWords(Outcome o) {
    switch (o) {
    case Outcome::UnderLimit:
        return "under the limit";
    case Outcome::Emptied:
        return "emptied";
    case Outcome::EntriesStayed:
        return "entries stayed";
    case Outcome::Failed:
        return "failed";
    case Outcome::NotStarted:
        return "not started";
    case Outcome::EndedOutside:
        return "ended from outside";
    }
    return "?";
}

std::string_view StepText(Step s) {
    switch (s) {
    case Step::StartUp:
        return "right after its start-up block";
    case Step::Arguments:
        return "after its arguments, before the job";
    case Step::Listing:
        return "during the listing";
    case Step::Total:
        return "after the total, before any deletion";
    case Step::Deleting:
        return "during the deletion";
    case Step::JobEnd:
        return "after the job's end";
    }
    return "?";
}

std::optional<std::int64_t> Run::Seconds() const {
    if (!start || !last) return std::nullopt;
    const std::int64_t s = SecondsOf(*last) - SecondsOf(*start);
    if (s < 0) return std::nullopt;
    return s;
}

void Judge(Run& run) {
    run.reason.clear();
    const auto over = [&run] { return run.total && run.limit && OverLimit(*run.total, *run.limit); };
    const auto jobResult = [&run, &over]() -> std::optional<Outcome> {
        if (!run.jobEnded) return std::nullopt;
        if (run.deleted) return run.stayedCount > 0 ? Outcome::EntriesStayed : Outcome::Emptied;
        if (run.entries == 0 && !run.listedDots) return Outcome::Failed;
        if (over()) return Outcome::Failed;
        return Outcome::UnderLimit;
    };
    const auto failedReason = [&run]() -> std::string {
        if (run.entries == 0 && !run.listedDots) {
            return "the directory could not be listed (missing, too long a path, or access denied): nothing deleted";
        }
        return "the listing did not reach its end: the directory was not measured, nothing deleted";
    };

    if (run.shutDown) {
        if (!run.directory) {
            run.outcome = Outcome::Failed;
            run.reason = "the run logged no arguments";
        } else if (run.step == Step::Arguments) {
            run.outcome = Outcome::NotStarted;
            run.reason = "the window was closed before the job started: nothing listed or deleted";
        } else if (const std::optional<Outcome> job = jobResult()) {
            run.outcome = *job;
            if (*job == Outcome::Failed) run.reason = failedReason();
        } else {
            run.outcome = Outcome::Failed;
            run.reason = "the job did not end, yet the run did";
        }
        return;
    }

    run.outcome = Outcome::EndedOutside;
    switch (run.step) {
    case Step::StartUp:
        run.outcome = Outcome::Failed;
        run.reason =
            "an argument was missing or blank, or named no directory that can be watched "
            "(the log stops after the start-up block)";
        return;
    case Step::Arguments:
        run.outcome = Outcome::Failed;
        run.reason =
            "stopped after its arguments: the window's boxes named no directory that can be "
            "watched or held text the code page cannot spell; or it was ended from outside "
            "before the job (the log cannot tell which)";
        return;
    case Step::Total:
        if (run.limitText && !run.limit) {
            run.outcome = Outcome::Failed;
            run.reason = "the limit \"" + *run.limitText + "\" is not a number: nothing deleted";
            return;
        }
        break;
    default:
        break;
    }
    run.reason = "no shut-down block: ended " + std::string(StepText(run.step)) +
                 (run.shutDownBegun ? ", inside the shut-down block" : "") +
                 " (killed, logged off, ended by the scheduler, or its log could no longer be written)";
    if (const std::optional<Outcome> job = jobResult()) {
        run.reason += "; the job had ended: " + std::string(OutcomeWords(*job));
    }
}

Reader::Reader(RunSink onRun, ProblemSink onProblem) : onRun_(std::move(onRun)), onProblem_(std::move(onProblem)) {
    T();
}

void Reader::Feed(std::string_view bytes) {
    if (!carry_.empty()) {
        const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
        // No record is this long: what is kept of a longer line is enough to show it is none.
        const auto keep = [this](std::string_view more) {
            carry_.append(more.substr(0, std::min(more.size(), kLongestLine - std::min(kLongestLine, carry_.size()))));
        };
        if (lf == nullptr) {
            keep(bytes);
            return;
        }
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
        keep(bytes.substr(0, n));
        Line(carry_);
        carry_.clear();
        bytes.remove_prefix(n + 1);
    }
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lf == nullptr) {
            carry_.assign(p, std::min(kLongestLine, static_cast<std::size_t>(end - p)));
            return;
        }
        Line(std::string_view(p, static_cast<std::size_t>(lf - p)));
        p = lf + 1;
    }
}

void Reader::Finish() {
    if (!carry_.empty()) {
        // A line without its end may have lost any part of it (a size's last
        // digits, say): it counts as a line, but nothing is read from it.
        carry_.clear();
        ++counts_.lines;
        Report(ProblemKind::CutShort);
    }
    if (open_) EndRun();
}

void Reader::Report(ProblemKind kind) {
    ++counts_.problems[static_cast<int>(kind)];
    if (onProblem_) onProblem_(Problem{kind, counts_.lines});
}

void Reader::Line(std::string_view line) {
    ++counts_.lines;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t versionLength = 0;
    const std::size_t n = StampLength(line, versionLength);
    // A record is read by its form, which control bytes cannot have where it
    // matters (the stamp, a size's digits, a record's words): only a line
    // that is no record is looked at for them.
    if (n == 0) {
        if (HasControlBytes(line)) {
            Report(ProblemKind::Binary);
        } else {
            Unstamped(line);
        }
        return;
    }
    ++counts_.records;
    ++stamped_;
    inBanner_ = false;
    const std::string_view stamp = line.substr(0, n);
    const std::string_view text = line.substr(n);
    if (text == T().startUp) {
        StartRun(stamp, stamp.substr(0, versionLength));
        return;
    }
    if (!open_) {
        Report(ProblemKind::OutsideRun);
        return;
    }
    NoteStamp(stamp);
    Record(text);
}

void Reader::NoteStamp(std::string_view stamp) {
    // The date and time are taken apart only when the run ends.
    std::memcpy(lastStamp_.data(), stamp.data() + stamp.size() - 20, lastStamp_.size());
    haveLastStamp_ = true;
}

void Reader::Unstamped(std::string_view line) {
    if (line.empty()) return;
    const std::string_view trimmed = [&line] {
        std::size_t b = 0;
        while (b < line.size() && line[b] == ' ') ++b;
        return line.substr(b);
    }();
    const Texts& t = T();
    if (trimmed == t.bannerStars || StartsWith(trimmed, t.bannerTitle)) {
        ++counts_.records;
        // The banner opens a log: after a stamped record, the log was begun anew.
        if (!inBanner_ && stamped_ > 0) {
            if (open_) EndRun();
            Report(ProblemKind::BegunAnew);
        }
        inBanner_ = true;
        return;
    }
    Report(ProblemKind::Foreign);
}

void Reader::StartRun(std::string_view stamp, std::string_view version) {
    // A run that ends without its shut-down block is no fault of the log's:
    // its outcome says so.
    if (open_) EndRun();
    run_ = Run{};
    open_ = true;
    run_.line = counts_.lines;
    run_.version.assign(version);
    run_.start = StampTime(stamp.data() + stamp.size() - 20);
    haveLastStamp_ = false;
    haveDelete_ = false;
    NoteStamp(stamp);
}

void Reader::EndRun() {
    if (haveLastStamp_) run_.last = StampTime(lastStamp_.data());
    Judge(run_);
    open_ = false;
    if (onRun_) onRun_(std::move(run_));
    run_ = Run{};
}

// A name or argument the run keeps: control bytes in it are no name's (a
// damaged line), and are said, though the text is kept as the log has it.
std::string_view Reader::Kept(std::string_view value) {
    if (HasControlBytes(value)) Report(ProblemKind::Binary);
    return value;
}

void Reader::Record(std::string_view text) {
    const Texts& t = T();
    Run& r = run_;
    // The listing's entry lines are most of a log: looked at first.
    if (r.step == Step::Listing) {
        std::string_view name;
        std::int64_t size = 0;
        if (EntryRecord(text, name, size)) {
            if (name == "." || name == "..") {
                r.listedDots = true;
            } else {
                ++r.entries;
                if (size == 0 || !PlainName(name)) ++r.unverifiable;
            }
            return;
        }
        if (StartsWith(text, t.total)) {
            if (const std::optional<std::int64_t> n = Number(text.substr(t.total.size()))) {
                r.total = *n;
                r.step = Step::Total;
                return;
            }
        }
    } else if (r.step == Step::Total || r.step == Step::Deleting) {
        if (StartsWith(text, t.deleteFile) && r.step == Step::Deleting) {
            ++r.singleDeletions;
            deletePath_.assign(Kept(text.substr(t.deleteFile.size())));
            haveDelete_ = true;
            return;
        }
        if (haveDelete_ && (text == t.deletedYes || text == t.deletedNo)) {
            haveDelete_ = false;
            if (text == t.deletedNo) {
                ++r.stayedCount;
                if (r.stayed.size() < kMaxNames) {
                    std::string_view name = deletePath_;
                    if (r.directory && StartsWith(name, *r.directory)) name.remove_prefix(r.directory->size());
                    r.stayed.emplace_back(name);
                }
            }
            return;
        }
        if (StartsWith(text, t.delTree) && r.step == Step::Total) {
            r.deleted = true;
            r.step = Step::Deleting;
            return;
        }
    }
    if (r.step < Step::JobEnd) {
        if (r.step == Step::StartUp) {
            if (r.application.empty() && StartsWith(text, t.who)) {
                r.application.assign(Kept(text.substr(t.who.size())));
                return;
            }
            if (StartsWith(text, t.path)) {
                r.directory.emplace(Kept(text.substr(t.path.size())));
                r.step = Step::Arguments;
                return;
            }
        } else if (r.step == Step::Arguments) {
            if (StartsWith(text, t.size)) {
                const std::string_view value = Kept(text.substr(t.size.size()));
                // A second one is the limit box's value, logged when it was edited.
                if (r.limitText) r.limitChanged = r.limitChanged || *r.limitText != value;
                r.limitText.emplace(value);
                r.limit = ParseLimit(*r.limitText);
                return;
            }
            if (r.limitText && StartsWith(text, t.path)) {
                const std::string_view value = Kept(text.substr(t.path.size()));
                r.directoryChanged = r.directoryChanged || *r.directory != value;
                r.directory.emplace(value);
                return;
            }
            if (StartsWith(text, t.search)) {
                // The directory the job measured: the one it read from its window.
                r.directory.emplace(Kept(text.substr(t.search.size())));
                r.step = Step::Listing;
                return;
            }
        }
        if (text == t.jobEnd && r.step >= Step::Total) {
            r.jobEnded = true;
            r.step = Step::JobEnd;
            return;
        }
    }
    if (r.step >= Step::Arguments) {
        if ((StartsWith(text, t.messages) && Number(text.substr(t.messages.size()))) ||
            (StartsWith(text, t.warnings) && Number(text.substr(t.warnings.size())))) {
            r.shutDownBegun = true;
            return;
        }
        if (StartsWith(text, t.shutDown)) {
            r.shutDown = true;
            EndRun();
            return;
        }
    }
    ++r.unknownRecords;
    Report(HasControlBytes(text) ? ProblemKind::Binary : ProblemKind::Foreign);
}

}  // namespace vorla::logreader
