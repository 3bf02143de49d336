// Gathering's timeouts, which run on a thread of their own, and gatherings
// started, ended and timed out while another thread reports digits and the
// call ends.
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "telephony/tests/digit_line.h"

using namespace teltest;

namespace {

class DigitGatheringThreads : public DigitLineTest {};

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(DigitGatheringThreads, TimeoutsEndTheGatheringNoSoonerThanAsked) {
  struct Row {
    const char* name;
    DWORD first, inter;
    std::string pressed;  // right after the gathering starts
    DWORD reason;
    std::string gathered;
    long long earliestMs;  // from the last digit, or from the start
  };
  const Row rows[] = {
      {"first digit", 60, 0, "", LINEGATHERTERM_FIRSTTIMEOUT, "", 60},
      {"inter-digit", 5000, 80, "12", LINEGATHERTERM_INTERTIMEOUT, "12", 80},
      {"inter-digit only after a digit", 0, 50, "7", LINEGATHERTERM_INTERTIMEOUT, "7", 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DigitCall call = Call(kHears);
    char buffer[8] = {};
    // Taken before each step that may start the clock, never after.
    Clock::time_point from = Clock::now();
    ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 8, "#", row.first, row.inter), 0);
    for (char d : row.pressed) {
      from = Clock::now();
      Press(call, std::string(1, d));
    }
    const LINEMESSAGE end = Next(owner, 5000);
    ASSERT_EQ(end.dwMessageID, LINE_GATHERDIGITS);
    EXPECT_GE(MsSince(from), row.earliestMs);
    EXPECT_EQ(end.dwParam1, row.reason);
    EXPECT_EQ(std::string(buffer), row.gathered);
  }
}

TEST_F(DigitGatheringThreads, ADeadlineNeverOutlivesItsGathering) {
  const DigitCall call = Call(kHears);
  char first[4] = {}, second[4] = {};
  // Ended every way before its timeout: cancelled, replaced, filled.
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, first, 4, nullptr, 30, 30), 0);
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0), 0);
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, first, 4, nullptr, 30, 30), 0);
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, second, 1, nullptr, 30, 30), 0);
  Press(call, "5");
  // The one gathering with a running deadline and no digit to come.
  char last[4] = {};
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, last, 4, nullptr, 200, 0), 0);
  std::vector<DWORD> reasons;
  for (LINEMESSAGE m = Next(owner, 5000); m.dwMessageID == LINE_GATHERDIGITS; m = Next(owner, 400))
    reasons.push_back(m.dwParam1);
  EXPECT_EQ(reasons, (std::vector<DWORD>{LINEGATHERTERM_CANCEL, LINEGATHERTERM_CANCEL, LINEGATHERTERM_BUFFERFULL,
                                         LINEGATHERTERM_FIRSTTIMEOUT}));
  EXPECT_EQ(std::string(second, 1), "5");
}

// A far end keys digits without pause while the application gathers with
// timeouts short enough to fire among them, cancels and restarts, and the
// call finally ends: every gathering ends exactly once, its buffer agrees
// with its reason, and nothing comes after the call's end.
TEST_F(DigitGatheringThreads, GatheringsRacingDigitsAndTimeoutsEndOnceEach) {
  const DigitCall call = Call(kHears);
  std::atomic<bool> stop{false};
  std::thread farEnd([&] {
    for (int i = 0; !stop && i < 200000; ++i) {
      const char d = "0123456789*#"[i % 12];
      provider->events->CallDigit(call.key, d, false, telephony::DigitSource::Rfc4733);
      provider->events->CallDigit(call.key, d, true, telephony::DigitSource::Rfc4733);
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  constexpr int kGatherings = 300;
  std::vector<std::array<char, 6>> buffers(kGatherings);
  int ended = 0;
  int started = 0;
  const auto take = [&](DWORD bound) {
    for (LINEMESSAGE m{}; lineGetMessage(owner.app, &m, bound) == 0; bound = 0) {
      if (m.dwMessageID != LINE_GATHERDIGITS) continue;
      ++ended;
      EXPECT_LE(ended, started);
    }
  };
  for (; started < kGatherings;) {
    auto& buffer = buffers[started];
    buffer.fill('~');
    ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer.data(), 5, "#", 10, 10), 0);
    ++started;
    if (started % 3 == 0) {
      ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0), 0);
    }
    take(started % 2 ? 0 : 20);
  }
  provider->events->CallState(call.key, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
  stop = true;
  farEnd.join();
  take(0);
  EXPECT_EQ(ended, kGatherings);
  for (const auto& buffer : buffers) {
    const std::string text(buffer.data(), buffer.size());
    // Whatever ended it: digits of the far end, then a zero unless full,
    // and nothing past the five asked for.
    const std::size_t digits = text.find_first_not_of("0123456789*#");
    EXPECT_LE(digits, 5u) << text;
    if (digits < 5) {
      EXPECT_EQ(text[digits], '\0') << text;
    }
    EXPECT_EQ(text[5], '~') << text;
  }
  // No deadline of any of them fires later.
  LINEMESSAGE late{};
  EXPECT_NE(lineGetMessage(owner.app, &late, 100), 0);
}

}  // namespace
