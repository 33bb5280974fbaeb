#pragma once
// The Windows Event Log as the agent's second sink: the run's one event, from
// the source "vorla" in the Application log.
#include "../core/runevent.h"

// Hands the event to the Event Log. Whatever fails (no such service, a source
// that cannot be registered, a full log) is ignored: the event is a copy of
// what the run did, never a part of it.
void ReportToEventLog(const vorla::RunEvent& event);
