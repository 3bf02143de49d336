// The call history as the window's table shows it: one row of texts per
// call, every text from outside made harmless. Plain, so tests read it.
#pragma once

#include <array>
#include <vector>

#include "app/history/call_record.h"
#include "platform/classlib/sysutils.h"

struct CallHistoryRow {
  static constexpr std::size_t kColumns = 8;
  // Time, direction, far end, dialled, duration, ended, digits, recordings.
  std::array<AnsiString, kColumns> cells;
};

// The headers, in the order of a row's cells.
const std::array<const char*, CallHistoryRow::kColumns>& CallHistoryHeaders();

// Rows in the order given (the store gives the newest first). Times are
// local.
std::vector<CallHistoryRow> CallHistoryRows(const std::vector<history::CallRecord>& records);

// How many calls the window lists.
constexpr std::size_t kCallHistoryRows = 200;
