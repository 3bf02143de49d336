// The console's history line: what it says of a call, and that nothing a
// far end or a hand-edited history holds reaches the terminal raw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/call_history_line.h"

namespace {

TEST(CallHistoryLine, SaysEachFactAndPassesNoControlCharacter) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::int64_t t0 = 1'800'000'000'000;  // 2027-01-15 08:00:00 UTC
  history::CallRecord call;
  call.direction = history::Direction::Incoming;
  call.farName = "Eve\x1b]0;owned\x07";
  call.farNumber = "555\n0444";
  call.startedAt = t0;
  call.connectedAt = t0 + 2'000;
  call.endedAt = t0 + 2'000 + 65'000;
  call.finalState = "DISCONNECTED\r\x1b[2J";
  call.disconnectMode = "NORMAL";
  call.digitsReceived = "12#";
  call.recorded = {{"/home/u/rec/a.wav", 65, true}};

  const std::string line = CallHistoryLine(call);
  EXPECT_EQ(line.rfind("2027-01-15 08:00:00  in   Eve?]0;owned? 555?0444  dialled -  1:05  DISCONNECTED??[2J NORMAL"
                       "  digits 12#/-  files 1",
                       0),
            0u)
      << line;
  for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line;

  history::CallRecord up;
  up.direction = history::Direction::Outgoing;
  up.dialled = "5551234";
  up.numberWithheld = true;
  up.startedAt = t0;
  up.connectedAt = t0 + 1'000;
  EXPECT_EQ(CallHistoryLine(up),
            "2027-01-15 08:00:00  out  (withheld)  dialled 5551234  up  in progress  digits -/-  files 0");

  // A checked call says how its checks went; an unchecked one says nothing of them.
  up.checks = {{"heard", "/refs/a.wav", true, "", "", t0}, {"recording", "/refs/b.wav", false, "", "lost 2 > 0", t0}};
  EXPECT_EQ(CallHistoryLine(up),
            "2027-01-15 08:00:00  out  (withheld)  dialled 5551234  up  in progress  digits -/-  files 0"
            "  checks 1/2 passed");

  // A call whose line measured its media says how it went, in the status
  // area's words; an unknown figure is a dash.
  up.quality.packetsReceived = 747;
  up.quality.packetsLost = 3;
  up.quality.jitterMs = 2.1;
  EXPECT_EQ(CallHistoryLine(up),
            "2027-01-15 08:00:00  out  (withheld)  dialled 5551234  up  in progress  digits -/-  files 0"
            "  checks 1/2 passed  quality loss 0.4% (3 of 750), jitter 2.1 ms, round trip -");
}

}  // namespace
