// The history table's rows: each column's text for the calls that matter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/call_history_rows.h"

namespace {

// Copies the row's cells into a vector of strings so each expectation can compare a whole row
// against a braced list at once.
std::vector<std::string> Cells(const CallHistoryRow& row) { return {row.cells.begin(), row.cells.end()}; }

TEST(CallHistoryRows, ShowEachCallsFactsHarmlessly) {
  // Setting the zone to UTC makes the time column read the same on any machine, and tzset makes
  // the change take effect in this process.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::int64_t t0 = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC
  history::CallRecord answered;
  answered.direction = history::Direction::Incoming;
  answered.farName = "Fay";
  answered.farNumber = "5550444";
  answered.startedAt = t0;
  answered.connectedAt = t0 + 6'000;
  // The call connects 6 s after it starts and ends 83,500 ms later, so the duration cell reads
  // 1:23, which is one minute and 23 whole seconds of the 83.5 s.
  answered.endedAt = t0 + 6'000 + 83'500;
  answered.finalState = "DISCONNECTED";
  answered.disconnectMode = "NORMAL";
  answered.digitsReceived = "12#";
  // The row names recordings by file name only and marks the one whose flag is false as failed.
  answered.recorded = {{"/home/u/rec/call-1.wav", 10, true}, {"/home/u/rec/call-2.wav", 0, false}};

  history::CallRecord busy;
  busy.direction = history::Direction::Outgoing;
  busy.dialled = "5551234";
  busy.farNumber = "5551234";
  busy.startedAt = t0 + 60'000;
  busy.endedAt = t0 + 63'000;
  busy.finalState = "BUSY";
  busy.digitsSent = "9";

  history::CallRecord hostile;
  // The escape and bell bytes in this name come out as '?' in the cell, and a withheld number
  // shows as (withheld).
  hostile.farName = "Eve\x1b]0;owned\x07";
  hostile.numberWithheld = true;
  hostile.startedAt = t0;
  hostile.connectedAt = t0 + 1000;  // still up

  history::CallRecord hungUp = busy;
  // Connected at t0+65 s and ended 2 s later, so the duration reads 0:02.
  hungUp.connectedAt = t0 + 65'000;
  hungUp.endedAt = t0 + 67'000;
  hungUp.finalState = "CONNECTED";
  hungUp.digitsSent = "";

  const auto rows = CallHistoryRows({answered, busy, hostile, hungUp});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Cells(rows[0]), (std::vector<std::string>{"2027-01-15 08:00:00", "in", "Fay <5550444>", "-", "1:23",
                                                      "normal", "in 12#", "call-1.wav, call-2.wav (failed)"}));
  EXPECT_EQ(Cells(rows[1]),
            (std::vector<std::string>{"2027-01-15 08:01:00", "out", "5551234", "5551234", "-", "busy", "out 9", "-"}));
  EXPECT_EQ(Cells(rows[2]), (std::vector<std::string>{"2027-01-15 08:00:00", "in", "Eve?]0;owned? <(withheld)>", "-",
                                                      "up", "-", "-", "-"}));
  EXPECT_EQ(Cells(rows[3]),
            (std::vector<std::string>{"2027-01-15 08:01:00", "out", "5551234", "5551234", "0:02", "hung up", "-", "-"}))
      << "ended from this side: no disconnect report";
  // The header list has as many entries as kColumns.
  EXPECT_EQ(std::size(CallHistoryHeaders()), CallHistoryRow::kColumns);
}

}  // namespace
