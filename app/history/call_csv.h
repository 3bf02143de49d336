// The call history as CSV (RFC 4180) for a spreadsheet: one header row,
// then a row per call, lines ending in CR LF.
//
// The fields hold what far ends sent (names, numbers, digits), so none may
// steer the program that opens the file: control characters are taken out
// (a line break would split the row), and a field that a spreadsheet would
// take for a formula gets a leading apostrophe. A formula is a field that
// starts with '=', '+' or '@', or with '-' followed by something other than
// a digit; "-5" stays a number. Phone numbers such as "+4930..." thus keep
// their '+' as text rather than becoming numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/history/call_record.h"

namespace history {

std::string CsvField(std::string_view text);
std::string CsvHeader();
std::string CsvRow(const CallRecord& record);

// ISO 8601 in local time with its offset ("2026-12-13T15:24:04+01:00"), or
// "" for 0 ("did not happen").
std::string IsoLocalTime(std::int64_t msSinceEpoch);

}  // namespace history
