#pragma once
// The texts of the log file (stamps, the banner and every fixed record) and
// of the agent's failure boxes.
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

// The block that opens a run: two empty lines, then "Start Up AGENTE" and
// "Who: <application>", both with the one stamp.
std::array<std::string, 4> StartUpLines(std::string_view stamp, std::string_view application);

// Text from outside (an argument, a box, a listed name) as the records below
// write it: each character with a code from 1 to 31 (a name under Wine may
// hold a line break or an escape sequence) as "\x" and two lower-case
// hexadecimal digits, so that every line of the log is one stamped record and
// holds nothing a terminal acts on. Windows allows none of them in a name.
std::string EscapedControls(std::string_view text);

// The records that follow it, without their stamp. The program's arguments
// as it understood them:
std::string PathLine(std::string_view directory);
std::string SizeLine(std::string_view limit);

// The cleanup job's, in the order it writes them:
std::string SearchLine(std::string_view directory);
// "<name> size=<bytes>", as the cleanup job logs each entry.
std::string EntryLine(std::string_view name, std::int64_t size);
std::string TotalLine(std::int64_t total);
std::string DelTreeLine(std::string_view directory);
std::string DeleteLine(std::string_view path);
std::string DeletedLine(bool gone);
inline constexpr std::string_view kJobEndLine = "fine cancellazione";

// The shut-down block's, which ends the run:
std::string MessagesLine(std::int32_t count);
std::string WarningsLine(std::int32_t count);
std::string ShutDownLine(std::string_view application);

// The texts of the agent's failure boxes.
inline constexpr std::string_view kCreateFailed = "AGENTE: impossibile creare file di log !";
inline constexpr std::string_view kStartUpFailed = "AGENTE: impossibile fare lo start-up del file di log !";
inline constexpr std::string_view kWriteFailed = "AGENTE: impossibile aggiornare il file di log !";
inline constexpr std::string_view kShutDownFailed = "AGENTE: impossibile fare lo shut-down del file di log !";

}  // namespace vorla
