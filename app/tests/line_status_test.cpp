// The status area's model: what it shows for the window's events and for
// what the component reports as the display refreshes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/line_status.h"

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// A LineStatus whose clock reads the bench's own time, so elapsed times depend only on Wait steps.
// Rows() joins the line, call, far-end and time texts with " | ".
struct Bench {
  LineStatus status;
  Time now = Time{} + 1000s;
  Bench() {
    // The clock lambda reads now through this, so later changes to now are seen without telling
    // the status.
    status.SetClock([this] { return now; });
  }
  std::string Rows() const {
    const LineStatusTexts t = status.Texts();
    return t.line + " | " + t.call + " | " + t.farEnd + " | " + t.time;
  }
};

using Step = std::function<void(Bench&)>;

// Each helper returns a closure so that a case can list its events as data and replay them on a
// fresh bench.
Step Offer(HCALL h) {
  return [h](Bench& b) { b.status.CallStateChanged(h, LINECALLSTATE_OFFERING, 0, nullptr); };
}
Step State(HCALL h, DWORD s, DWORD detail = 0) {
  return [=](Bench& b) { b.status.CallStateChanged(h, s, detail, nullptr); };
}
// The strings are captured by value, so the c_str pointers stay valid while the step runs.
Step Caller(HCALL h, std::string name, std::string number) {
  return [=](Bench& b) { b.status.CallerID(h, name.c_str(), number.c_str(), 0); };
}
// Moves only the bench's clock; the status sees the new time when it next reads the clock.
Step Wait(std::chrono::seconds s) {
  return [s](Bench& b) { b.now += s; };
}

TEST(LineStatus, ShowsTheLineAndItsCallFromTheWindowsEvents) {
  // 60 digits, of which the expected row keeps 40 followed by "...".
  const std::string longNumber(60, '5');
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string rows;
  };
  // Worked times: 9 s before the connection do not count, and 65 s after it give 1:05. An ended
  // call keeps its 30 s, so the 2 s and 100 s that follow are not added. Hold time counts: 20 + 30
  // + 10 = 60 s gives 1:00. 3723 s is 1 h 2 min 3 s, so 1:02:03. Escape and newline in a name show
  // as '?'. Events for handle 7 that arrive after call 8 was offered change nothing.
  const Case cases[] = {
      {"nothing yet", {}, "Line: closed | Call: none | Far end: - | Time: -"},
      {"line opened",
       {[](Bench& b) { b.status.LineOpened(0, "Voice modem"); }},
       "Line: open, device 0 (Voice modem) | Call: none | Far end: - | Time: -"},
      {"an incoming call rings",
       {Offer(7), Caller(7, "Fay", "5550444"), Wait(5s)},
       "Line: closed | Call: incoming, ringing | Far end: Fay <5550444> | Time: -"},
      {"the running time counts from the connection",
       {Offer(7), Caller(7, "", "5550444"), Wait(9s), State(7, LINECALLSTATE_CONNECTED), Wait(65s)},
       "Line: closed | Call: incoming, connected | Far end: 5550444 | Time: 1:05"},
      {"an ended call keeps its length and how it ended",
       {Offer(7), State(7, LINECALLSTATE_CONNECTED), Wait(30s),
        State(7, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL), Wait(2s), State(7, LINECALLSTATE_IDLE),
        Wait(100s)},
       "Line: closed | Call: incoming, ended (normal) | Far end: - | Time: 0:30"},
      {"a dialled call that was busy",
       {[](Bench& b) { b.status.CallDialled("5551234", true); }, State(9, LINECALLSTATE_DIALING),
        State(9, LINECALLSTATE_RINGBACK), State(9, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY),
        State(9, LINECALLSTATE_IDLE)},
       "Line: closed | Call: outgoing, ended (busy) | Far end: 5551234 | Time: -"},
      {"a refused dial changes nothing",
       {[](Bench& b) { b.status.CallDialled("5551234", false); }},
       "Line: closed | Call: none | Far end: - | Time: -"},
      {"a call taken off hold keeps counting from its first connection",
       {Offer(7), State(7, LINECALLSTATE_CONNECTED), Wait(20s), State(7, LINECALLSTATE_ONHOLD), Wait(30s),
        State(7, LINECALLSTATE_CONNECTED), Wait(10s)},
       "Line: closed | Call: incoming, connected | Far end: - | Time: 1:00"},
      {"an hour-long call",
       {Offer(7), State(7, LINECALLSTATE_CONNECTED), Wait(3723s)},
       "Line: closed | Call: incoming, connected | Far end: - | Time: 1:02:03"},
      {"the far end's name cannot steer the screen, and is bounded",
       {Offer(7), Caller(7, "Eve\x1b[2J\nRoot", longNumber)},
       "Line: closed | Call: incoming, ringing | Far end: Eve?[2J?Root <" + std::string(40, '5') + "...> | Time: -"},
      {"a caller who withheld their identity",
       {[](Bench& b) {
         // Call information that marks the caller ID as blocked shows "withheld" instead of a name
         // or number.
         LINECALLINFO info{};
         info.dwCallerIDFlags = LINECALLPARTYID_BLOCKED;
         b.status.CallStateChanged(7, LINECALLSTATE_OFFERING, 0, &info);
       }},
       "Line: closed | Call: incoming, ringing | Far end: withheld | Time: -"},
      {"the late end of a replaced call is not the new call's",
       {Offer(7), State(7, LINECALLSTATE_CONNECTED), Offer(8), Caller(8, "Gus", "5550888"),
        State(7, LINECALLSTATE_IDLE), Caller(7, "Old", "1")},
       "Line: closed | Call: incoming, ringing | Far end: Gus <5550888> | Time: -"},
      {"a new call clears the last one's far end and time",
       {Offer(7), Caller(7, "Fay", "5550444"), State(7, LINECALLSTATE_CONNECTED), Wait(10s),
        State(7, LINECALLSTATE_IDLE), Offer(8)},
       "Line: closed | Call: incoming, ringing | Far end: - | Time: -"},
  };
  // Each case starts from a fresh bench, so no state carries over from the previous case.
  for (const Case& c : cases) {
    Bench bench;
    for (const Step& step : c.steps) step(bench);
    EXPECT_EQ(bench.Rows(), c.rows) << c.name;
  }
}

// Without any report, play, record and level texts show "-", their percents are -1 and the level
// bars are hidden.
TEST(LineStatus, ShowsWhatTheComponentReports) {
  Bench bench;
  bench.status.LineOpened(0, "Voice modem");
  LineStatus::Polled polled;
  polled.openDevice = 0;
  bench.status.Update(polled);
  LineStatusTexts t = bench.status.Texts();
  EXPECT_EQ(t.line, "Line: open, device 0 (Voice modem)");
  EXPECT_EQ(t.play, "Playing: -");
  EXPECT_EQ(t.playPercent, -1);
  EXPECT_EQ(t.record, "Recording: -");
  EXPECT_FALSE(t.levelsShown) << "no call carries audio";
  EXPECT_EQ(t.outLevel, "Out: -");

  // 3400 of 10000 ms gives 0:03 / 0:10 and 34 percent; only the file's name is shown. The record
  // maximum of 0 means none is known, so there is no percent.
  polled.play = {true, "/tmp/sounds/msg.wav", 3400, 10000};
  polled.record = {true, "/tmp/x\x07y.wav", 5000, 0};
  // An out level of -100 reads as silence at 0 percent; an in level of -20 dB gives 67 percent.
  polled.levels = {true, -100, -20};
  bench.status.Update(polled);
  t = bench.status.Texts();
  EXPECT_EQ(t.play, "Playing: msg.wav 0:03 / 0:10");
  EXPECT_EQ(t.playPercent, 34);
  EXPECT_EQ(t.record, "Recording: x?y.wav 0:05") << "no maximum known: no bar";
  EXPECT_EQ(t.recordPercent, -1);
  EXPECT_TRUE(t.levelsShown);
  EXPECT_EQ(t.outLevel, "Out: silence");
  EXPECT_EQ(t.outPercent, 0);
  EXPECT_EQ(t.inLevel, "In: -20 dB");
  EXPECT_EQ(t.inPercent, 67);
  // An out level of 0 fills the bar to 100, and an in level of -75 is clamped to 0.
  polled.levels = {true, 0, -75};
  bench.status.Update(polled);
  t = bench.status.Texts();
  EXPECT_EQ(t.outPercent, 100);
  EXPECT_EQ(t.inPercent, 0) << "below the bar's floor";

  // Another device opened without the window telling: only its number.
  polled.openDevice = 1;
  bench.status.Update(polled);
  EXPECT_EQ(bench.status.Texts().line, "Line: open, device 1");
  // With no device reported open, the line row reads closed.
  polled.openDevice = kNoTapiDevice;
  bench.status.Update(polled);
  EXPECT_EQ(bench.status.Texts().line, "Line: closed");
}

// The quality row: shown only for a call whose line reports figures, and
// each figure only once it is known.
TEST(LineStatus, ShowsTheCallsQualityWhereTheLineMeasuresIt) {
  using Q = TmkTAPI::TCallQuality;
  // Every case sends 760 packets. Loss is lost over received plus lost: 3 of 747 + 3 = 750 gives
  // 0.4%, and 40 of 0 + 40 gives 100.0%. Round trips of 14.2 and 120 show as whole numbers while
  // 0.3 keeps one decimal, and jitter of 0.04 shows as 0.0.
  const auto make = [](std::optional<DWORD> received, DWORD lost, double jitter, std::optional<double> rtt) {
    Q q;
    q.packetsSent = 760;
    q.packetsReceived = received;
    q.packetsLost = lost;
    q.jitterMs = jitter;
    q.roundTripMs = rtt;
    return q;
  };
  struct Case {
    const char* name;
    std::optional<Q> quality;
    const char* row;  // null: no row
  };
  const Case cases[] = {
      {"a line that measures nothing", std::nullopt, nullptr},
      {"every figure known", make(747, 3, 2.1, 14.2), "Quality: loss 0.4% (3 of 750), jitter 2.1 ms, round trip 14 ms"},
      {"no report echoed yet", make(747, 3, 2.1, std::nullopt),
       "Quality: loss 0.4% (3 of 750), jitter 2.1 ms, round trip -"},
      {"nothing received yet", make(std::nullopt, 0, 0, std::nullopt), "Quality: loss -, jitter -, round trip -"},
      {"nothing lost, a fast network", make(1000, 0, 0.04, 0.3),
       "Quality: loss 0.0% (0 of 1000), jitter 0.0 ms, round trip 0.3 ms"},
      {"everything lost", make(0, 40, 0, 120.0), "Quality: loss 100.0% (40 of 40), jitter 0.0 ms, round trip 120 ms"},
  };
  for (const Case& c : cases) {
    Bench bench;
    // The row is shown only for a call, so each case offers one before updating.
    bench.status.CallStateChanged(7, LINECALLSTATE_OFFERING, 0, nullptr);
    LineStatus::Polled polled;
    polled.quality = c.quality;
    bench.status.Update(polled);
    const LineStatusTexts t = bench.status.Texts();
    EXPECT_EQ(t.qualityShown, c.row != nullptr) << c.name;
    if (c.row) {
      EXPECT_EQ(t.quality, c.row) << c.name;
    }
  }

  // The next call starts without the last one's figures.
  Bench bench;
  bench.status.CallStateChanged(7, LINECALLSTATE_OFFERING, 0, nullptr);
  LineStatus::Polled polled;
  polled.quality = make(10, 0, 1, 1);
  bench.status.Update(polled);
  // After idle and a new offer, the old figures are dropped until the next update.
  bench.status.CallStateChanged(7, LINECALLSTATE_IDLE, 0, nullptr);
  bench.status.CallStateChanged(8, LINECALLSTATE_OFFERING, 0, nullptr);
  EXPECT_FALSE(bench.status.Texts().qualityShown);
}

}  // namespace
