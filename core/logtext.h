#pragma once
// The texts of the log file: stamps, the banner and the fixed records.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorla {

// A local date and time as the clock reports it.
struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

inline constexpr std::string_view kNoDate = "00.00.0000";
inline constexpr std::string_view kNoTime = "00:00:00";

// "dd.mm.yyyy"; kNoDate when a field is out of range.
std::string FormatDate(const LocalTime& t);
// "hh:nn:ss" with the given separator; kNoTime when a field is out of range.
std::string FormatTime(const LocalTime& t, char separator);

// The regional time separator is used only when it is exactly one character.
char ChooseTimeSeparator(std::string_view regional);

// "<version>|<date>|<time>|"
std::string StampText(std::string_view version, std::string_view date, std::string_view time);

// The six lines that open a newly created log.
std::array<std::string, 6> BannerLines(std::string_view date, std::string_view time);

// "<name> size=<bytes>", as the cleanup job logs each entry.
std::string EntryLine(std::string_view name, std::int64_t size);

}  // namespace vorla
