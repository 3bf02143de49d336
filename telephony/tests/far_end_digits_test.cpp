// Digits and tones on the simulated lines, both ways: what the line's ear
// finds in the far end's speech, what the far end hears of the digits the
// line sends, and the far end as a voice menu. The provider runs on its own
// here, reporting to a recorder, on a clock that moves only when told.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "telephony/sim/config.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/tests/far_end_reports.h"

using namespace telephony;
using sim::FarEndEvent;
using sim::SimProvider;
using Samples = std::vector<std::int16_t>;
using teltest::Reports;

namespace {

// Sine pairs (or single tones) in a cadence, at about -9 dBm0 each.
Samples Cadence(std::initializer_list<int> hz, int onMs, int offMs, int times) {
  // Each repetition appends onMs*8 samples of sound, 8 per millisecond at the 8 kHz line rate,
  // then offMs*8 zeros. Cadence({480, 620}, 500, 500, 4) thus yields four 4000-sample bursts, each
  // followed by 4000 zeros: 32000 samples, or four seconds.
  Samples out;
  for (int t = 0; t < times; ++t) {
    for (int i = 0; i < onMs * 8; ++i) {
      double v = 0;
      // The index i restarts for every burst, so each burst begins at phase zero. With two
      // frequencies at 8000 each, the sum stays within ±16000, well inside int16.
      for (int f : hz) v += 8000 * std::sin(2 * std::numbers::pi * f * i / 8000.0);
      out.push_back(static_cast<std::int16_t>(v));
    }
    // An offMs of zero appends nothing, so a single repetition is one unbroken burst, as the dial
    // tone and fax answer rows use it.
    out.insert(out.end(), static_cast<std::size_t>(offMs) * 8, 0);
  }
  return out;
}

// Time now moves only through Elapse, no socket is opened, and device 0 says nothing unless a row
// gives it speech or calls Say. A parsed config passed in keeps its own devices apart from device
// 0's speech, which still needs at least one device.
sim::Config Quiet(sim::Config config = sim::DefaultConfig()) {
  config.manualClock = true;
  config.controlSocket = false;
  config.devices[0].speech = {};
  return config;
}

// Loops that run one provider per row stop it, reset it and clear the reports before the next
// Start, so every row begins with key numbering, state and logs fresh.
class FarEndDigits : public ::testing::Test {
 protected:
  void TearDown() override {
    // Rows already reset the provider themselves, so it may be null by now.
    if (provider) provider->Stop();
  }

  void Start(const sim::Config& config) {
    provider = std::make_unique<SimProvider>(config);
    provider->Start(reports);
    // Advancing by zero and waiting for idle settles whatever Start set going before the test
    // acts.
    Elapse(0);
  }

  void Elapse(double ms) {
    provider->Clock().Advance(ms);
    // An ASSERT here leaves only Elapse, not the test, so callers go on after a failed wait and
    // their own checks report what follows.
    ASSERT_TRUE(provider->Clock().WaitIdle(std::chrono::seconds(10)));
  }

  // An incoming call on device 0, answered.
  CallKey Answered() {
    sim::IncomingCall call;
    call.number = "5550444";
    provider->Ring(call);
    // The ring must be processed before LastKey reads the key that NewCallKey handed out for it.
    Elapse(0);
    const CallKey key = reports.LastKey();
    EXPECT_EQ(provider->Answer(key, 1), 0);
    // The answer completes asynchronously, so 200 ms pass before the state is checked.
    Elapse(200);
    EXPECT_EQ(reports.State(), LINECALLSTATE_CONNECTED);
    return key;
  }

  // An outgoing call from device 0, answered by the far end.
  CallKey Dialled(const std::string& number) {
    OutgoingCall request;
    request.address = number;
    // The second argument, 500, becomes the call's key, which is why the helper returns 500 below.
    EXPECT_EQ(provider->MakeCall(0, 500, 1, request), 0);
    // Up to 20 steps of 500 ms, ten simulated seconds, stopping as soon as the far end has
    // answered.
    for (int i = 0; i < 20 && reports.State() != LINECALLSTATE_CONNECTED; ++i) Elapse(500);
    EXPECT_EQ(reports.State(), LINECALLSTATE_CONNECTED) << number;
    return 500;
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (const FarEndEvent& event : provider->Log().Events()) {
      // The menu logs each entry it takes as a MenuEntry event whose detail is the entry, such as
      // "12" or " (timed out)".
      if (event.kind == FarEndEvent::Kind::MenuEntry) entries.push_back(event.detail);
    }
    return entries;
  }

  Reports reports;
  // Declared after reports, so the provider is destroyed before the recorder it reports to.
  std::unique_ptr<SimProvider> provider;
};

TEST_F(FarEndDigits, TheLineHearsWhatTheFarEndPressesWithoutAnyoneRecording) {
  struct Row {
    const char* what;
    sim::Speech speech;
    std::string pressed;  // pressed once connected
    std::string heard;
  };
  sim::SpeechItem digits{sim::SpeechItem::Kind::Digits};
  // Each in-band digit is reported twice, once as it starts and once as it ends, so "0*D" is heard
  // as "0+0-*+*-D+D-" with no "!".
  digits.digits = "0*D";
  digits.ms = 60;
  digits.offMs = 60;
  sim::SpeechItem tone{sim::SpeechItem::Kind::Tone, {}, 440, 2000, -12};
  const Row rows[] = {
      {"a digits item of the speech", {digits}, "", "0+0-*+*-D+D-"},
      {"pressed in silence", {}, "159#", "1+1-5+5-9+9-#+#-"},
      // Pressed keys come before the rest of what the far end says; then it
      // goes on, and a tone says nothing to the digit detector.
      {"pressed while a tone sounds, then the tone again", {tone, digits}, "7", "7+7-0+0-*+*-D+D-"},
  };
  for (const Row& row : rows) {
    sim::Config config = Quiet();
    config.devices[0].speech = row.speech;
    Start(config);
    Answered();
    if (!row.pressed.empty()) {
      Elapse(200);
      // Four keys at 100 ms on and 100 ms off take 800 ms, well inside the four seconds that
      // follow.
      provider->PressDigits(0, row.pressed, 100, 100);
    }
    Elapse(4000);
    EXPECT_EQ(reports.Digits(), row.heard) << row.what;
    // Neither digits nor this tone may come out as a heard tone.
    EXPECT_EQ(reports.Tones(), std::vector<HeardTone>{}) << row.what;
    provider->Stop();
    provider.reset();
    reports.Clear();
  }
}

TEST_F(FarEndDigits, TonesInTheFarEndsSpeechAreReportedOncePerSounding) {
  struct Row {
    const char* what;
    Samples said;
    std::vector<HeardTone> heard;
  };
  const Row rows[] = {
      {"dial tone", Cadence({350, 440}, 2000, 0, 1), {HeardTone::Dial}},
      {"busy tone", Cadence({480, 620}, 500, 500, 4), {HeardTone::Busy}},
      {"congestion", Cadence({480, 620}, 250, 250, 6), {HeardTone::Congestion}},
      {"fax calling, burst by burst", Cadence({1100}, 500, 3000, 2), {HeardTone::FaxCalling, HeardTone::FaxCalling}},
      {"fax answer", Cadence({2100}, 2000, 0, 1), {HeardTone::FaxAnswer}},
      {"a plain tone and noise", sim::RenderSpeech(sim::DefaultSpeech()), {}},
      {"a device file's busy tone",
       sim::RenderSpeech(sim::ParseConfig("[[device]]\nmedia_modes = 8\nspeech = [ "
                                          "{tone = [480, 620], ms = 500}, {silence_ms = 500}, "
                                          "{tone = [480, 620], ms = 500}, {silence_ms = 500} ]\n",
                                          "busy.toml")
                             .devices[0]
                             .speech),
       {HeardTone::Busy}},
  };
  for (const Row& row : rows) {
    Start(Quiet());
    // Said before the call is answered, so the far end starts with these samples once it connects.
    provider->Audio()->Say(0, row.said);
    Answered();
    // Nine seconds covers the longest row: the two fax bursts with their 3000 ms gaps take 7000
    // ms.
    Elapse(9000);
    EXPECT_EQ(reports.Tones(), row.heard) << row.what;
    EXPECT_EQ(reports.Digits(), "") << row.what;
    provider->Stop();
    provider.reset();
    reports.Clear();
  }
}

TEST_F(FarEndDigits, TheFarEndHearsTheLinesDigitsInOrderForAsLongAsAsked) {
  for (const int ms : {40, 100, 250}) {
    Start(Quiet());
    const CallKey call = Answered();
    // With ms on and ms off for each of the four digits, the sending lasts 8*ms.
    ASSERT_EQ(provider->GenerateDigits(call, "12#*", ms), 0);
    // Four digits, each with its gap: done when the last gap has passed.
    Elapse(8 * ms - 40);
    // For ms = 100 the sending lasts 800 ms. At 760 ms no LINE_GENERATE has come, and by 860 ms
    // exactly one DONE has.
    EXPECT_EQ(reports.Generated(), std::vector<DWORD>{}) << ms;
    Elapse(100);
    EXPECT_EQ(reports.Generated(), std::vector<DWORD>{LINEGENERATETERM_DONE}) << ms;

    const auto heard = provider->Audio()->LastHeard(0);
    // The far end's ear receives exactly the samples DigitSamples renders for the same on and off
    // times.
    EXPECT_EQ(heard.samples, sim::DigitSamples("12#*", ms, ms)) << "as if played";
    std::string digits;
    for (const auto& digit : heard.digits) {
      digits += digit.digit;
      EXPECT_TRUE(digit.ended);
      EXPECT_NEAR(digit.ms, ms, 25) << digit.digit << " of " << ms << " ms";
    }
    EXPECT_EQ(digits, "12#*");
    ASSERT_EQ(heard.digits.size(), 4u);
    // The first and fourth digits start three on-off periods apart, 6*ms: for ms = 250 that is
    // 1500 ms, within 25.
    EXPECT_NEAR(heard.digits[3].atMs - heard.digits[0].atMs, 6 * ms, 25);
    // Reports::Digits stays empty only if the line's detector is not fed its own outgoing digits.
    EXPECT_EQ(reports.Digits(), "") << "the line does not hear itself";
    provider->Stop();
    provider.reset();
    reports.Clear();
  }
}

TEST_F(FarEndDigits, ASendingEndsOnceAndWhatReplacesItCancelsIt) {
  struct Row {
    const char* what;
    std::function<void(SimProvider&, CallKey)> then;
    std::vector<DWORD> ends;
  };
  const Row rows[] = {
      {"new digits",
       [](SimProvider& p, CallKey c) { p.GenerateDigits(c, "9", 100); },
       {LINEGENERATETERM_CANCEL, LINEGENERATETERM_DONE}},
      {"a tone",
       [](SimProvider& p, CallKey c) { p.GenerateTone(c, LINETONEMODE_BEEP, 100); },
       {LINEGENERATETERM_CANCEL, LINEGENERATETERM_DONE}},
      {"no digits", [](SimProvider& p, CallKey c) { p.GenerateDigits(c, "", 0); }, {LINEGENERATETERM_CANCEL}},
      {"the line hangs up", [](SimProvider& p, CallKey c) { p.Drop(c, 0); }, {LINEGENERATETERM_CANCEL}},
      {"the far end hangs up", [](SimProvider& p, CallKey) { p.HangUp(0); }, {LINEGENERATETERM_CANCEL}},
  };
  for (const Row& row : rows) {
    Start(Quiet());
    const CallKey call = Answered();
    // Eight digits at 100 ms on and 100 ms off would take 1600 ms if nothing stopped them.
    ASSERT_EQ(provider->GenerateDigits(call, "12345678", 100), 0);
    Elapse(300);  // "1" sounded and "2" is under way
    row.then(*provider, call);
    // Three seconds is well past 1600 ms, so an uncancelled sending would have reached "3" by now.
    Elapse(3000);
    // A replacing sending ends the first with CANCEL and then finishes with DONE of its own. Empty
    // digits, a drop or a far-end hang-up leave only the CANCEL.
    EXPECT_EQ(reports.Generated(), row.ends) << row.what;
    std::string heard;
    for (const auto& digit : provider->Audio()->LastHeard(0).digits) heard += digit.digit;
    // The digit under way when the cancel came still reached the far end whole.
    EXPECT_EQ(heard.substr(0, 2), "12") << row.what;
    EXPECT_EQ(heard.find('3'), std::string::npos) << row.what << ": nothing after the cancel";
    provider->Stop();
    provider.reset();
    reports.Clear();
  }
}

TEST_F(FarEndDigits, TheEmbeddedMenuSendsBackTheEntryAndHangsUp) {
  Start(Quiet());
  const CallKey call = Dialled("5554444");
  Elapse(1000);  // the prompt
  EXPECT_EQ(reports.Digits(), "");
  ASSERT_EQ(provider->GenerateDigits(call, "12#", 100), 0);
  // "12#" at 100 ms on and off takes 600 ms, so the DONE has arrived by 640 ms.
  Elapse(640);
  EXPECT_EQ(reports.Generated(), std::vector<DWORD>{LINEGENERATETERM_DONE});
  Elapse(3000);
  // "#" ends the entry and is not part of it. The menu then sends the entry back, which is why the
  // line hears "1+1-2+2-".
  EXPECT_EQ(Entries(), std::vector<std::string>{"12"});
  EXPECT_EQ(reports.Digits(), "1+1-2+2-");
  EXPECT_EQ(reports.State(), LINECALLSTATE_IDLE) << "the far end hung up after its goodbye";
  bool hungUp = false;
  for (const FarEndEvent& event : provider->Log().Events())
    hungUp = hungUp || event.kind == FarEndEvent::Kind::FarHungUp;
  EXPECT_TRUE(hungUp);
}

TEST_F(FarEndDigits, AMenuRepliesPerEntryTimesOutAndStartsOver) {
  const sim::Config parsed = sim::ParseConfig(R"(
[[device]]
media_modes = ["interactivevoice"]
wave_in = 0
wave_out = 0
[[device.outgoing]]
rings = 0
[device.outgoing.menu]
prompt = [ {tone = 440, ms = 300} ]
max_digits = 2
end_digits = ""
timeout_ms = 3000
echo = false
replies = { "3" = [ {digits = "9"} ], "44" = [ {digits = "AB", on_ms = 60, off_ms = 60} ] }
goodbye = [ {silence_ms = 100} ]
hangup = false
)",
                                              "menu.toml");
  // Quiet keeps the parsed device and its outgoing menu, but sets the manual clock and empties the
  // device's own speech.
  Start(Quiet(parsed));
  const CallKey call = Dialled("5551234");
  struct Step {
    std::string sent;   // empty: the line sends nothing
    int waitMs;         // then this long
    std::string entry;  // the menu took, or empty for none
    std::string heard;  // by the line, in all
  };
  const Step steps[] = {
      {"44", 1500, "44", "A+A-B+B-"},
      {"", 3700, " (timed out)", "A+A-B+B-"},  // after the prompt said again
      {"3", 1500, "", "A+A-B+B-"},             // one digit of two: only the timeout completes it
      {"", 2500, "3 (timed out)", "A+A-B+B-9+9-"},
      {"56", 1500, "56", "A+A-B+B-9+9-"},  // neither a reply nor an echo
  };
  // Entries() returns the whole log each time, so the expected list grows step by step.
  std::vector<std::string> entries;
  for (const Step& step : steps) {
    if (!step.sent.empty()) {
      // The menu takes two digits at most, with no end digits. "44" therefore completes an entry
      // on its own, while "3" waits for the 3000 ms timeout, and a reply follows only for "3" or
      // "44".
      ASSERT_EQ(provider->GenerateDigits(call, step.sent, 100), 0);
    }
    Elapse(step.waitMs);
    if (!step.entry.empty()) entries.push_back(step.entry);
    EXPECT_EQ(Entries(), entries) << step.sent;
    EXPECT_EQ(reports.Digits(), step.heard) << step.sent;
  }
  // Only the config's hangup = false keeps the call up after each goodbye.
  EXPECT_EQ(reports.State(), LINECALLSTATE_CONNECTED) << "hangup = false keeps the call";
}

}  // namespace
