#include "EventLog.h"

#include <windows.h>

#include <string>
#include <vector>

#include "messages.h"

// The message table is compiled from app/messages.mc: its ids are the ones the
// events are reported with.
static_assert(vorla::kEvents[0].messageId == VORLA_EVENT_EMPTIED);
static_assert(vorla::kEvents[1].messageId == VORLA_EVENT_ENTRIES_STAYED);
static_assert(vorla::kEvents[2].messageId == VORLA_EVENT_LOG_FAILED);
static_assert(vorla::kEvents[3].messageId == VORLA_EVENT_LOG_FAILED_UNSEEN);
static_assert(vorla::kEvents[4].messageId == VORLA_EVENT_UNLISTED);
static_assert(vorla::kEvents[5].messageId == VORLA_EVENT_REFUSED);
static_assert(vorla::kEvents[6].messageId == VORLA_EVENT_LIMIT_NOT_A_NUMBER);
static_assert(vorla::kEvents[7].messageId == VORLA_EVENT_NO_WINDOW);
static_assert(vorla::kEvents[8].messageId == VORLA_EVENT_JOB_FAILED);
static_assert(static_cast<WORD>(vorla::EventLevel::Error) == EVENTLOG_ERROR_TYPE);
static_assert(static_cast<WORD>(vorla::EventLevel::Warning) == EVENTLOG_WARNING_TYPE);
static_assert(static_cast<WORD>(vorla::EventLevel::Information) == EVENTLOG_INFORMATION_TYPE);

void ReportToEventLog(const vorla::RunEvent& event) {
    // A source that is not registered still reports: Windows then shows the
    // strings without the sentence.
    const HANDLE source = ::RegisterEventSourceA(nullptr, std::string(vorla::kEventSource).c_str());
    if (!source) return;
    std::vector<const char*> strings;
    for (const std::string& s : event.strings) strings.push_back(s.c_str());
    const vorla::EventInfo& info = vorla::InfoOf(event.kind);
    ::ReportEventA(source, static_cast<WORD>(info.level), 0, info.messageId, nullptr, static_cast<WORD>(strings.size()),
                   0, strings.empty() ? nullptr : strings.data(), nullptr);
    ::DeregisterEventSource(source);
}
