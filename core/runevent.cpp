#include "runevent.h"

#include "logtext.h"

namespace vorla {

const EventInfo& InfoOf(EventKind kind) {
    for (const EventInfo& info : kEvents) {
        if (info.kind == kind) return info;
    }
    // Every kind is in the table; a new one without its row fails here first.
    return kEvents.back();
}

// Every string that carries text from outside (an argument, a box, a listed
// name) writes its control characters as the log does: an event viewer shows
// a raw line break as a line of the event's own.

RunEvent EmptiedEvent(std::string_view directory, std::int64_t total, std::int32_t limit) {
    return {EventKind::Emptied, {EscapedControls(directory), std::to_string(total), std::to_string(limit)}};
}

RunEvent EntriesStayedEvent(std::string_view directory, const std::vector<std::string>& stayed) {
    std::string names;
    for (std::size_t i = 0; i < stayed.size() && i < kShownNames; ++i) {
        if (i > 0) names += ", ";
        names += "\"" + EscapedControls(stayed[i]) + "\"";
    }
    if (stayed.size() > kShownNames) names += ", ...";
    return {EventKind::EntriesStayed, {EscapedControls(directory), std::to_string(stayed.size()), names}};
}

std::string_view LogFailureReason(std::string_view boxText) {
    if (boxText == kCreateFailed) return "could not be created";
    if (boxText == kStartUpFailed) return "could not be opened";
    if (boxText == kWriteFailed) return "could not be written";
    if (boxText == kShutDownFailed) return "could not be closed";
    return "could not be kept";
}

RunEvent LogFailedEvent(std::string_view logFile, std::string_view boxText, bool boxShown) {
    return {boxShown ? EventKind::LogFailed : EventKind::LogFailedUnseen,
            {std::string(logFile), std::string(LogFailureReason(boxText)), std::string(boxText)}};
}

RunEvent UnlistedEvent(std::string_view directory) {
    return {EventKind::Unlisted, {EscapedControls(directory)}};
}

RunEvent RefusedEvent(std::string_view reason) {
    return {EventKind::Refused, {EscapedControls(reason)}};
}

RunEvent LimitNotANumberEvent(std::string_view directory, std::string_view limitText) {
    return {EventKind::LimitNotANumber, {EscapedControls(directory), EscapedControls(limitText)}};
}

RunEvent NoWindowEvent() {
    return {EventKind::NoWindow, {}};
}

RunEvent JobFailedEvent(std::string_view error) {
    return {EventKind::JobFailed, {std::string(error)}};
}

std::string MissingReason() {
    return "the command line lacks the directory or the limit, or one of them is blank";
}

std::string NotExactReason(std::string_view what) {
    return std::string(what) + " holds a character that the system's code page cannot spell exactly";
}

std::string EmptyReason(std::string_view what) {
    return std::string(what) + " is empty or blank";
}

std::string NoDirectoryReason(std::string_view what, std::string_view text) {
    return std::string(what) + " \"" + std::string(text) + "\" names no directory that can be watched";
}

std::string RedirectedReason(std::string_view what, std::string_view text) {
    return std::string(what) + " \"" + std::string(text) +
           "\" names a directory in System32, which 64-bit Windows would redirect to SysWOW64";
}

}  // namespace vorla
