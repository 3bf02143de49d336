// Digits and tones of the simulated lines as a program sees them through
// the line API: a script that navigates the voice menu, and a far end that
// presses keys and says tones to a line that watches for them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "telephony/digit_source.h"
#include "telephony/heard_tones.h"
#include "telephony/sim/current.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;

namespace {

using SimDigits = SimTest;

// The messages of one kind in what is queued, in order.
std::vector<LINEMESSAGE> Only(const std::vector<LINEMESSAGE>& messages, DWORD id) {
  std::vector<LINEMESSAGE> out;
  for (const LINEMESSAGE& m : messages) {
    if (m.dwMessageID == id) out.push_back(m);
  }
  return out;
}

// "1+ 1- 2+" from LINE_MONITORDIGITS; "?" marks a digit that did not come in-band.
std::string DigitsOf(const std::vector<LINEMESSAGE>& messages) {
  std::string text;
  for (const LINEMESSAGE& m : Only(messages, LINE_MONITORDIGITS)) {
    if (!text.empty()) text += ' ';
    text += telephony::DigitOf(m.dwParam1);
    text += m.dwParam2 == LINEDIGITMODE_DTMFEND ? '-' : '+';
    if (telephony::DigitSourceOf(m.dwParam1) != telephony::DigitSource::InBand) text += '?';
  }
  return text;
}

TEST_F(SimDigits, AScriptNavigatesTheVoiceMenuAndGathersWhatItSendsBack) {
  const App a = Initialize();
  const HLINE line = Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  HCALL call = 0;
  ASSERT_GT(lineMakeCall(line, &call, "5554444", 0, nullptr), 0);
  Elapse(50 + 300 + 1200 + 500 + 4000);  // to the far end's answer after one ring
  ASSERT_EQ(Only(Drain(a), LINE_CALLSTATE).back().dwParam1, LINECALLSTATE_CONNECTED);

  ASSERT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND), 0);
  char gathered[8] = {};
  ASSERT_EQ(lineGatherDigits(call, LINEDIGITMODE_DTMF, gathered, 2, nullptr, 0, 0), 0);
  Elapse(1000);  // the prompt
  ASSERT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "12#", 0), 0);
  // The menu takes the entry at the "#" and starts sending "12" back while
  // the "#" still sounds.
  Elapse(1700);
  const std::vector<LINEMESSAGE> messages = Drain(a);
  ASSERT_EQ(Only(messages, LINE_GENERATE).size(), 1u);
  EXPECT_EQ(Only(messages, LINE_GENERATE)[0].dwParam1, LINEGENERATETERM_DONE);
  EXPECT_EQ(DigitsOf(messages), "1+ 1- 2+ 2-") << "what it sends back, and nothing of what the line sent";
  ASSERT_EQ(Only(messages, LINE_GATHERDIGITS).size(), 1u);
  EXPECT_EQ(Only(messages, LINE_GATHERDIGITS)[0].dwParam1, LINEGATHERTERM_BUFFERFULL);
  EXPECT_EQ(std::string(gathered), "12");

  Elapse(2000);  // goodbye, and the far end hangs up
  EXPECT_EQ(Only(Drain(a), LINE_CALLSTATE).front().dwParam1, LINECALLSTATE_DISCONNECTED);
  const auto far = Control::FarEnd();
  EXPECT_TRUE(std::any_of(far.begin(), far.end(), [](const auto& e) {
    return e.kind == telephony::sim::FarEndEvent::Kind::MenuEntry && e.detail == "12";
  }));
}

TEST_F(SimDigits, WhatTheFarEndPressesAndSaysReachesTheWatchesOfAnAnsweredCall) {
  const App a = Initialize();
  Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Fay", "5550444"));
  ASSERT_TRUE(Control::WaitIdle());
  const HCALL call = Drain(a)[1].hDevice;
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  Elapse(200);
  Drain(a);

  ASSERT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMFEND), 0);
  const LINEMONITORTONE tones[] = {telephony::EntryFor(telephony::HeardTone::Busy, 7)};
  ASSERT_EQ(lineMonitorTones(call, tones, 1), 0);
  ASSERT_EQ(lineMonitorMedia(call, LINEMEDIAMODE_G3FAX), 0);
  ASSERT_NO_THROW(Control::Digits(kVoiceModem, "9*"));
  Elapse(1000);
  EXPECT_EQ(DigitsOf(Drain(a)), "9- *-") << "only the ends were asked for";

  // The far end is given busy tone, then a fax machine's answer.
  std::vector<std::int16_t> said;
  auto tone = [&](std::initializer_list<int> hz, int onMs, int offMs) {
    for (int i = 0; i < onMs * 8; ++i) {
      double v = 0;
      for (int f : hz) v += 8000 * std::sin(2 * M_PI * f * i / 8000.0);
      said.push_back(static_cast<std::int16_t>(v));
    }
    said.insert(said.end(), static_cast<std::size_t>(offMs) * 8, 0);
  };
  for (int i = 0; i < 3; ++i) tone({480, 620}, 500, 500);
  tone({2100}, 2000, 0);
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) { p->Audio()->SayNow(kVoiceModem, said); });
  Elapse(6000);
  const std::vector<LINEMESSAGE> messages = Drain(a);
  ASSERT_EQ(Only(messages, LINE_MONITORTONE).size(), 1u);
  EXPECT_EQ(Only(messages, LINE_MONITORTONE)[0].dwParam1, 7u);
  ASSERT_EQ(Only(messages, LINE_MONITORMEDIA).size(), 1u);
  EXPECT_EQ(Only(messages, LINE_MONITORMEDIA)[0].dwParam1, LINEMEDIAMODE_G3FAX);
}

}  // namespace
