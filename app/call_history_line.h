// One call of the history as one line of text, for the console's `history`
// command: when, which way, who, what was dialled, how long, how it ended,
// the digits each way, how many files went with it and, when a script
// checked its audio, how many of those checks passed.
#pragma once

#include <string>

#include "app/history/call_record.h"

// "2026-12-13 15:24:01  in   Ann 5551234  dialled -  0:42  DISCONNECTED NORMAL  digits 12#/-  files 1",
// then "  checks 1/2 passed" for a call that was checked, and "  quality loss 0.4% (3 of 750),
// jitter 2.1 ms, round trip 14 ms" for a call whose line measured its media.
// The far end's texts are made harmless and bounded.
std::string CallHistoryLine(const history::CallRecord& record);
