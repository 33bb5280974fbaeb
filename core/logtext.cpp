#include "logtext.h"

#include <cstdio>

namespace vorla {

namespace {

bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

std::string TwoDigits(int v) {
    char buf[3] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), '\0'};
    return buf;
}

}  // namespace

std::string FormatDate(const LocalTime& t) {
    if (!InRange(t.day, 1, 31) || !InRange(t.month, 1, 12) || !InRange(t.year, 0, 9999)) {
        return std::string(kNoDate);
    }
    char year[5];
    std::snprintf(year, sizeof year, "%04d", t.year);
    return TwoDigits(t.day) + "." + TwoDigits(t.month) + "." + year;
}

std::string FormatTime(const LocalTime& t, char separator) {
    if (!InRange(t.hour, 0, 23) || !InRange(t.minute, 0, 59) || !InRange(t.second, 0, 59)) {
        return std::string(kNoTime);
    }
    return TwoDigits(t.hour) + separator + TwoDigits(t.minute) + separator + TwoDigits(t.second);
}

char ChooseTimeSeparator(std::string_view regional) {
    return regional.size() == 1 ? regional[0] : ':';
}

std::string StampText(std::string_view version, std::string_view date, std::string_view time) {
    std::string s;
    s.reserve(version.size() + date.size() + time.size() + 3);
    s.append(version).append("|").append(date).append("|").append(time).append("|");
    return s;
}

std::array<std::string, 6> BannerLines(std::string_view date, std::string_view time) {
    const std::string indent(13, ' ');
    const std::string stars = indent + std::string(57, '*');
    return {"",
            stars,
            indent + "*** File di Log creato in data: " + std::string(date) + " - " + std::string(time) + " ***",
            stars,
            "",
            ""};
}

std::array<std::string, 4> StartUpLines(std::string_view stamp, std::string_view application) {
    const std::string start(stamp);
    return {"", "", start + "Start Up AGENTE", start + "Who: " + std::string(application)};
}

std::string EscapedControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 1 && u <= 31) {
            escaped.append("\\x").push_back(kHex[u >> 4]);
            escaped.push_back(kHex[u & 0xF]);
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string PathLine(std::string_view directory) {
    return "path = " + EscapedControls(directory);
}

std::string SizeLine(std::string_view limit) {
    return "size = " + EscapedControls(limit);
}

std::string SearchLine(std::string_view directory) {
    return "ricerca *.* in " + EscapedControls(directory);
}

std::string EntryLine(std::string_view name, std::int64_t size) {
    return EscapedControls(name) + " size=" + std::to_string(size);
}

std::string TotalLine(std::int64_t total) {
    return "totsize=" + std::to_string(total);
}

// scripts/run-report.sh looks for this line to tell a run that emptied the directory.
std::string DelTreeLine(std::string_view directory) {
    return "windeltree " + EscapedControls(directory);
}

std::string DeleteLine(std::string_view path) {
    return "delete " + EscapedControls(path);
}

std::string DeletedLine(bool gone) {
    return gone ? "file deleted: yes" : "file deleted: no";
}

std::string MessagesLine(std::int32_t count) {
    return "Num. of messages: " + std::to_string(count);
}

std::string WarningsLine(std::int32_t count) {
    return "Num. of warnings: " + std::to_string(count);
}

// scripts/run-report.sh looks for this line to tell a run that ended by itself from one killed.
std::string ShutDownLine(std::string_view application) {
    return "ShutDown Agente of " + std::string(application);
}

}  // namespace vorla
