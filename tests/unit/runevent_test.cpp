// The events a run reports: each kind's fixed id and type, and the insertion
// strings made from the run's values.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/logtext.h"
#include "core/runevent.h"

namespace {

using vorla::EventKind;
using vorla::EventLevel;
using Strings = std::vector<std::string>;

// Event Viewer and the queries go by the shown id; the message table by the
// whole one, whose severity must say what the event's type says.
TEST(RunEvent, EachKindHasItsOwnIdWithTheSeverityOfItsType) {
    // insert(...).second is false for a value already in the set, so a kind or shown id used twice
    // fails at its second entry.
    std::set<EventKind> kinds;
    std::set<unsigned> shown;
    // Must be a reference: the last check in the loop compares addresses, and a copy would never
    // match.
    for (const vorla::EventInfo& info : vorla::kEvents) {
        SCOPED_TRACE(vorla::ShownId(info.messageId));
        EXPECT_TRUE(kinds.insert(info.kind).second) << "a kind twice";
        EXPECT_TRUE(shown.insert(vorla::ShownId(info.messageId)).second) << "an id twice";
        EXPECT_NE(vorla::ShownId(info.messageId), 0u);
        // The mask covers bits 16 to 29. With those zero, an id is made of the severity in the top
        // two bits and a number in the low sixteen.
        EXPECT_EQ(info.messageId & 0x3FFF0000u, 0u) << "no facility or customer bits";
        // For example, a warning with the number 5 is 0x80000005, and shifted right by 30 that
        // leaves 2.
        const unsigned severity = info.messageId >> 30;
        // Any level that is neither information nor warning is expected to carry 3, the severity
        // of an error, so a new level would need its own branch here.
        const unsigned wanted = info.level == EventLevel::Information ? 1u
                                : info.level == EventLevel::Warning   ? 2u
                                                                      : 3u;
        EXPECT_EQ(severity, wanted);
        // Compares addresses, not contents: InfoOf has to lead back to this very entry of kEvents.
        EXPECT_EQ(&vorla::InfoOf(info.kind), &info);
    }
}

// Every event carries as many strings as its message takes, values in decimal.
TEST(RunEvent, StringsCarryTheRunsValuesAsManyAsItsMessageTakes) {
    struct Case {
        const char* name;
        vorla::RunEvent event;
        Strings strings;
    };
    // The strings are compared in order, because a message takes them by position. 5000000000 is
    // beyond 2^32 and would be altered in 32 bits. With six names the second string still says 6
    // while the list stops after five and adds "...", so the count is never taken from the
    // shortened list. Quoted text from outside is escaped as in the log.
    const Case cases[] = {
        {"emptied, past 32 bits and a negative limit",
         vorla::EmptiedEvent("C:\\spool\\", 5000000000, -1),
         {"C:\\spool\\", "5000000000", "-1"}},
        {"one stayed", vorla::EntriesStayedEvent("C:\\spool\\", {"held.pdf"}), {"C:\\spool\\", "1", "\"held.pdf\""}},
        {"five stayed: all shown",
         vorla::EntriesStayedEvent("D:\\s\\", {"a", "b", "c", "d", "e"}),
         {"D:\\s\\", "5", "\"a\", \"b\", \"c\", \"d\", \"e\""}},
        {"a name with control characters, escaped as the log writes it",
         vorla::EntriesStayedEvent("D:\\s\\", {"nl\nx\x1b[0m"}),
         {"D:\\s\\", "1", "\"nl\\x0ax\\x1b[0m\""}},
        {"six stayed: five shown",
         vorla::EntriesStayedEvent("D:\\s\\", {"a", "b", "c", "d", "e", "f"}),
         {"D:\\s\\", "6", "\"a\", \"b\", \"c\", \"d\", \"e\", ..."}},
        {"log, box shown",
         vorla::LogFailedEvent("C:\\vorla\\vorla.LOG", vorla::kWriteFailed, true),
         {"C:\\vorla\\vorla.LOG", "could not be written", std::string(vorla::kWriteFailed)}},
        {"unlisted", vorla::UnlistedEvent("C:\\gone\\"), {"C:\\gone\\"}},
        {"refused",
         vorla::RefusedEvent(vorla::NoDirectoryReason(vorla::kDirectoryArgument, "C:\\spool")),
         {"the directory argument \"C:\\spool\" names no directory that can be watched"}},
        {"refused, empty",
         vorla::RefusedEvent(vorla::EmptyReason(vorla::kPathBox)),
         {"the path box is empty or blank"}},
        {"limit", vorla::LimitNotANumberEvent("C:\\spool\\", "abc"), {"C:\\spool\\", "abc"}},
        {"refused, a line break in the text it quotes",
         vorla::RefusedEvent(vorla::NoDirectoryReason(vorla::kPathBox, "C:\\a\nb")),
         {"the path box \"C:\\a\\x0ab\" names no directory that can be watched"}},
        {"limit with an escape sequence", vorla::LimitNotANumberEvent("C:\\spool\\", "1 \x1b]0;x"),
         {"C:\\spool\\", "1 \\x1b]0;x"}},
        {"no window", vorla::NoWindowEvent(), {}},
        {"job failed", vorla::JobFailedEvent("bad allocation"), {"bad allocation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.strings, c.strings);
        // Checks against the count in the table as well. A string added to an event and to its
        // case here, but not to kEvents, passes the line above and fails on this one.
        EXPECT_EQ(c.event.strings.size(), vorla::InfoOf(c.event.kind).strings);
    }
}

// Each of the agent's boxes has its reason in English; where nobody sees the
// box, the event is another kind.
TEST(RunEvent, LogFailureNamesWhatFailedAndWhetherTheBoxWasShown) {
    // The text of the box is all that LogFailedEvent is told about what went wrong, so each text
    // has to lead to its own reason.
    const std::pair<std::string_view, const char*> boxes[] = {
        {vorla::kCreateFailed, "could not be created"},
        {vorla::kStartUpFailed, "could not be opened"},
        {vorla::kWriteFailed, "could not be written"},
        {vorla::kShutDownFailed, "could not be closed"},
    };
    for (const auto& [box, reason] : boxes) {
        SCOPED_TRACE(box);
        // The two calls differ only in the last argument, whether the box was shown. It may change
        // the kind of the event and nothing else.
        const vorla::RunEvent shown = vorla::LogFailedEvent("C:\\v\\vorla.LOG", box, true);
        const vorla::RunEvent unseen = vorla::LogFailedEvent("C:\\v\\vorla.LOG", box, false);
        EXPECT_EQ(shown.kind, EventKind::LogFailed);
        EXPECT_EQ(unseen.kind, EventKind::LogFailedUnseen);
        // The path first, then the English reason, then the box text unchanged as the third
        // string.
        EXPECT_EQ(shown.strings, (Strings{"C:\\v\\vorla.LOG", reason, std::string(box)}));
        // The same three strings for both kinds, so an unseen failure loses no detail: the event
        // still holds the text of the box.
        EXPECT_EQ(unseen.strings, shown.strings);
    }
}

}  // namespace
