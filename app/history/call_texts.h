// The texts every view of the call history shares, so the console's lines
// and the window's table never disagree on when a call began or how long
// it lasted.
#pragma once

#include <cstdint>
#include <string>

#include "app/history/call_record.h"

namespace history {

// "2026-12-13 15:24:01" in local time, or "-" for a time that did not happen.
std::string LocalTimeText(std::int64_t ms);
// "m:ss" from connect to end, "up" while the call is still connected, "-"
// for a call that never connected.
std::string DurationText(const CallRecord& record);

}  // namespace history
