#include "report.h"

#include <limits>

#include "core/limit.h"

namespace reader {

using vorla::logreader::Outcome;
using vorla::logreader::Run;
using Json = nlohmann::ordered_json;

namespace {

constexpr auto kUtf8Replace = nlohmann::json::error_handler_t::replace;

Json OrNull(const std::optional<std::string>& s) {
    return s ? Json(*s) : Json(nullptr);
}

template <class T>
Json OrNull(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

std::string Megabytes(std::int64_t bytes) {
    return WithThousands(bytes / vorla::kBytesPerMegabyte);
}

std::string Cell(const Json& j) {
    if (j.is_null()) return "";
    if (j.is_string()) return j.get<std::string>();
    if (j.is_array()) {
        std::string s;
        for (const Json& e : j) {
            if (!s.empty()) s += "|";
            s += e.get<std::string>();
        }
        return s;
    }
    return j.dump(-1, ' ', false, kUtf8Replace);
}

}  // namespace

std::string WithThousands(std::int64_t v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return (v < 0 ? "-" : "") + digits;
}

std::string BoxesChanged(const RunView& v) {
    const Run& r = v.run;
    std::string s;
    if (r.directoryChanged) s = "the directory box was changed to " + v.directory.value_or("");
    if (r.limitChanged) {
        s += s.empty() ? "the limit box was changed to " : ", the limit box to ";
        s += v.limitText.value_or("");
    }
    if (!s.empty()) s += " before the job";
    return s;
}

std::string OutcomeText(const RunView& v) {
    const Run& r = v.run;
    switch (r.outcome) {
    case Outcome::UnderLimit:
        return "under the limit";
    case Outcome::Emptied:
        if (r.unverifiable > 0) {
            // Such an entry gets no line of its own when it stays.
            return r.unverifiable == 1
                       ? "emptied; the log cannot show that 1 entry went (it is of size 0, such as a subdirectory, "
                         "or its name is never deleted one by one)"
                       : "emptied; the log cannot show that " +
                             WithThousands(static_cast<std::int64_t>(r.unverifiable)) +
                             " entries went (they are of size 0, such as subdirectories, or their names are never "
                             "deleted one by one)";
        }
        return "emptied";
    case Outcome::EntriesStayed: {
        std::string s = WithThousands(static_cast<std::int64_t>(r.stayedCount)) +
                        (r.stayedCount == 1 ? " entry stayed: " : " entries stayed: ");
        for (std::size_t i = 0; i < v.stayed.size(); ++i) s += (i ? ", " : "") + v.stayed[i];
        if (r.stayedCount > v.stayed.size()) s += ", ...";
        return s;
    }
    case Outcome::Failed:
        return "failed: " + v.reason;
    case Outcome::NotStarted:
        return "not started: " + v.reason;
    case Outcome::EndedOutside:
        return "ended from outside: " + v.reason;
    }
    return "?";
}

std::optional<bool> AllGone(const Run& r) {
    if (r.outcome == Outcome::EntriesStayed) return false;
    if (r.outcome == Outcome::Emptied && r.unverifiable == 0) return true;
    return std::nullopt;
}

std::optional<std::int64_t> FreedBytes(const Run& r) {
    if (r.outcome == Outcome::Emptied) return r.total;
    if (r.deleted) return std::nullopt;
    return 0;
}

std::int64_t AddBytes(std::int64_t sum, std::int64_t bytes) {
    return bytes > std::numeric_limits<std::int64_t>::max() - sum ? std::numeric_limits<std::int64_t>::max()
                                                                  : sum + bytes;
}

const std::vector<std::string>& CsvColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> c;
        const Json fields = RunObject(RunView{});
        for (const auto& item : fields.items()) c.push_back(item.key());
        return c;
    }();
    return columns;
}

Json RunObject(const RunView& v) {
    const Run& r = v.run;
    Json j;
    j["file"] = v.file;
    j["line"] = r.line;
    j["start"] = r.start ? Json(vorla::logreader::IsoText(*r.start)) : Json(nullptr);
    j["end"] = r.last ? Json(vorla::logreader::IsoText(*r.last)) : Json(nullptr);
    j["seconds"] = OrNull(r.Seconds());
    j["directory"] = OrNull(v.directory);
    j["total_bytes"] = OrNull(r.total);
    j["total_mb"] = r.total ? Json(*r.total / vorla::kBytesPerMegabyte) : Json(nullptr);
    j["limit_mb"] = OrNull(r.limit);
    j["limit_text"] = OrNull(v.limitText);
    j["outcome"] = std::string(vorla::logreader::OutcomeName(r.outcome));
    j["reason"] = v.reason.empty() ? Json(nullptr) : Json(v.reason);
    j["entries"] = r.entries;
    j["stayed_count"] = r.stayedCount;
    j["stayed"] = v.stayed;
    j["all_gone"] = OrNull(AllGone(r));
    j["freed_bytes"] = OrNull(FreedBytes(r));
    j["version"] = r.version;
    j["application"] = v.application;
    return j;
}

std::string Printable(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string TextLine(const RunView& v) {
    const Run& r = v.run;
    std::string s = r.start ? vorla::logreader::IsoText(*r.start) : std::string("start: cannot tell");
    s += "  " + v.file + ":" + std::to_string(r.line);
    s += "  " + (v.directory ? *v.directory : std::string("(no directory)"));
    if (r.total) {
        s += "  total " + WithThousands(*r.total) + " bytes (" + Megabytes(*r.total) + " MB)";
    } else {
        s += "  total: cannot tell";
    }
    if (r.limit) {
        s += ", limit " + WithThousands(*r.limit) + " MB";
    } else if (v.limitText) {
        s += ", limit \"" + *v.limitText + "\"";
    }
    s += "  " + OutcomeText(v);
    if (const std::string boxes = BoxesChanged(v); !boxes.empty()) s += "; " + boxes;
    const std::optional<std::int64_t> seconds = r.Seconds();
    s += "  " + (seconds ? WithThousands(*seconds) + " s" : std::string("length: cannot tell"));
    return s;
}

std::string CsvField(const std::string& s) {
    const bool quote = s.find_first_of("\",\r\n") != std::string::npos ||
                       (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' || s.back() == '\t'));
    if (!quote) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string CsvHeader() {
    std::string s;
    for (const std::string& c : CsvColumns()) s += (s.empty() ? "" : ",") + CsvField(c);
    return s + "\r\n";
}

std::string CsvRow(const RunView& v) {
    const Json j = RunObject(v);
    std::string s;
    bool first = true;
    for (const auto& item : j.items()) {
        if (!first) s += ",";
        first = false;
        std::string cell = Cell(item.value());
        // Text that opens as a spreadsheet's formula (a limit box's "=...", a file named "@...") gets a
        // ' before it, so that Excel shows it and runs nothing. Numbers are numbers: a -1 stays.
        if (!item.value().is_number() && !cell.empty() &&
            std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos) {
            cell.insert(0, 1, '\'');
        }
        s += CsvField(cell);
    }
    return s + "\r\n";
}

void Summary::Add(const RunView& v) {
    ++runs;
    ++byOutcome[static_cast<int>(v.run.outcome)];
    if (const std::optional<std::int64_t> f = FreedBytes(v.run)) {
        freed = AddBytes(freed, *f);
    } else {
        ++freedUnknown;
    }
    if (v.run.start &&
        (!lastRun || !lastRun->run.start ||
         vorla::logreader::SecondsOf(*v.run.start) >= vorla::logreader::SecondsOf(*lastRun->run.start))) {
        lastRun = v;
    } else if (!lastRun) {
        lastRun = v;
    }
}

std::string Summary::Text() const {
    const auto n = [this](Outcome o) {
        return WithThousands(static_cast<std::int64_t>(byOutcome[static_cast<int>(o)]));
    };
    std::string s = "runs: " + WithThousands(static_cast<std::int64_t>(runs)) + " in " +
                    WithThousands(static_cast<std::int64_t>(files)) + (files == 1 ? " log" : " logs") + "\n";
    s += "emptied: " + n(Outcome::Emptied) + ", under the limit: " + n(Outcome::UnderLimit) +
         ", entries stayed: " + n(Outcome::EntriesStayed) + ", not started: " + n(Outcome::NotStarted) + "\n";
    s += "failures: " + n(Outcome::Failed) + " failed, " + n(Outcome::EndedOutside) + " ended from outside\n";
    if (lastRun) {
        s += "last run: " +
             (lastRun->run.start ? vorla::logreader::IsoText(*lastRun->run.start) : std::string("cannot tell")) + " (" +
             lastRun->file + ":" + std::to_string(lastRun->run.line) + ") " +
             std::string(OutcomeWords(lastRun->run.outcome)) + "\n";
    } else {
        s += "last run: none\n";
    }
    s += "bytes freed: " + WithThousands(freed) + " (" + Megabytes(freed) + " MB)";
    if (freedUnknown > 0) {
        s += "; not counted: " + WithThousands(static_cast<std::int64_t>(freedUnknown)) +
             " run(s) in which entries stayed or that ended during the deletion";
    }
    return s + "\n";
}

Json Summary::Object() const {
    Json j;
    j["record"] = "summary";
    j["files"] = files;
    j["runs"] = runs;
    for (int o = 0; o < 6; ++o) j[std::string(vorla::logreader::OutcomeName(static_cast<Outcome>(o)))] = byOutcome[o];
    j["failures"] = byOutcome[static_cast<int>(Outcome::Failed)] + byOutcome[static_cast<int>(Outcome::EndedOutside)];
    if (lastRun) {
        Json last;
        last["file"] = lastRun->file;
        last["line"] = lastRun->run.line;
        last["start"] = lastRun->run.start ? Json(vorla::logreader::IsoText(*lastRun->run.start)) : Json(nullptr);
        last["outcome"] = std::string(vorla::logreader::OutcomeName(lastRun->run.outcome));
        j["last_run"] = last;
    } else {
        j["last_run"] = nullptr;
    }
    j["freed_bytes"] = freed;
    j["freed_not_counted_runs"] = freedUnknown;
    return j;
}

}  // namespace reader
