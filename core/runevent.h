#pragma once
// The event a run leaves in the Windows Event Log, where administrators of
// many machines look: one for a run that deleted or failed, none for a run that
// left its directory alone (a task every few minutes must not fill the log).
// Its kind fixes its id and type; its insertion strings carry the values, and
// the message table in vorla.exe (app/messages.mc) the English sentence.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorla {

// The event source, in the Application log.
inline constexpr std::string_view kEventSource = "vorla";

// The Event Log's types, as numbers (core knows no Win32): EVENTLOG_ERROR_TYPE,
// EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE.
enum class EventLevel : std::uint16_t { Error = 1, Warning = 2, Information = 4 };

enum class EventKind {
    Emptied,          // over the limit, and everything listed is gone
    EntriesStayed,    // over the limit, and a listed entry is still there: exit code 2
    LogFailed,        // the log could not be made or written: the box is shown
    LogFailedUnseen,  // the same where nobody can see a box: none is shown
    Unlisted,         // the directory could not be listed
    Refused,          // an argument or a box named nothing that can be watched
    LimitNotANumber,  // the limit is not a whole number
    NoWindow,         // no window or start timer could be made
    JobFailed,        // the job stopped on an error of no other kind
};

struct EventInfo {
    EventKind kind;
    // The message's id as the message compiler gives it: the severity in the
    // top two bits (Informational 01, Warning 10, Error 11), the number that
    // Event Viewer shows in the low 16.
    std::uint32_t messageId;
    EventLevel level;
    std::size_t strings;  // how many insertion strings its message takes
};

inline constexpr std::uint32_t kInformational = 0x40000000, kWarning = 0x80000000, kError = 0xC0000000;

// Every kind once, in the order of the README's table.
inline constexpr std::array<EventInfo, 9> kEvents = {{
    {EventKind::Emptied, kInformational | 1, EventLevel::Information, 3},
    {EventKind::EntriesStayed, kWarning | 2, EventLevel::Warning, 3},
    {EventKind::LogFailed, kError | 11, EventLevel::Error, 3},
    {EventKind::LogFailedUnseen, kError | 12, EventLevel::Error, 3},
    {EventKind::Unlisted, kError | 13, EventLevel::Error, 1},
    {EventKind::Refused, kError | 14, EventLevel::Error, 1},
    {EventKind::LimitNotANumber, kError | 15, EventLevel::Error, 2},
    {EventKind::NoWindow, kError | 16, EventLevel::Error, 0},
    {EventKind::JobFailed, kError | 17, EventLevel::Error, 1},
}};

const EventInfo& InfoOf(EventKind kind);

// The event id that Event Viewer, Get-WinEvent and event queries show.
constexpr std::uint16_t ShownId(std::uint32_t messageId) {
    return static_cast<std::uint16_t>(messageId & 0xFFFF);
}

struct RunEvent {
    EventKind kind;
    std::vector<std::string> strings;  // %1, %2, ... of the message

    bool operator==(const RunEvent&) const = default;
};

// The listed entries that stayed, by name: the first kShownNames, each in
// quotes (no Windows name holds one) and with its control characters escaped
// as the log writes them, then "..." when there are more.
inline constexpr std::size_t kShownNames = 5;

// The directory as the job names it, numbers in decimal.
RunEvent EmptiedEvent(std::string_view directory, std::int64_t total, std::int32_t limit);
// `stayed`: the names of the listed entries still there, in the listing's order.
RunEvent EntriesStayedEvent(std::string_view directory, const std::vector<std::string>& stayed);
// `boxText`: one of the agent's failure boxes; `boxShown`: a person can see it.
RunEvent LogFailedEvent(std::string_view logFile, std::string_view boxText, bool boxShown);
RunEvent UnlistedEvent(std::string_view directory);
RunEvent RefusedEvent(std::string_view reason);
RunEvent LimitNotANumberEvent(std::string_view directory, std::string_view limitText);
RunEvent NoWindowEvent();
RunEvent JobFailedEvent(std::string_view error);

// What the log's failure was, in English, for the box's text: "could not be
// created", and so on.
std::string_view LogFailureReason(std::string_view boxText);

// The reasons of a refusal, in English. `what` names the argument or box
// ("the directory argument", "the path box"); `text` is what it held.
inline constexpr std::string_view kDirectoryArgument = "the directory argument";
inline constexpr std::string_view kLimitArgument = "the limit argument";
inline constexpr std::string_view kPathBox = "the path box";
inline constexpr std::string_view kSizeBox = "the size box";
std::string MissingReason();
std::string NotExactReason(std::string_view what);
std::string EmptyReason(std::string_view what);
std::string NoDirectoryReason(std::string_view what, std::string_view text);
std::string RedirectedReason(std::string_view what, std::string_view text);

}  // namespace vorla
