// The window's tone watch on the simulated line: a connected call is
// watched for tones without a command, and `tones off` before the call
// keeps a tone the far end plays out of the log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <vector>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/sim_control.h"
#include "telephony/sim/wave_file.h"

using telephony::sim::Control;

namespace {

// Busy tone as a line plays it: 480 and 620 Hz, half a second on and off.
std::vector<std::int16_t> BusyTone(int cycles) {
  std::vector<std::int16_t> samples;
  for (int c = 0; c < cycles; ++c) {
    for (int i = 0; i < 4000; ++i) {
      const double t = i / 8000.0;
      samples.push_back(static_cast<std::int16_t>(
          3000 * (std::sin(2 * std::numbers::pi * 480 * t) + std::sin(2 * std::numbers::pi * 620 * t))));
    }
    samples.insert(samples.end(), 4000, 0);
  }
  return samples;
}

struct ScriptRun {
  int status;
  std::string out;
};

ScriptRun CallAFarEndThatPlaysBusyTone(const std::string& before) {
  TTestHome home;
  const std::string wave = home.Dir() + "/busy.wav";
  telephony::sim::WriteWaveFile(wave, BusyTone(4));
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.controlSocket = false;
  telephony::sim::SpeechItem busy;
  busy.kind = telephony::sim::SpeechItem::Kind::File;
  busy.file = wave;
  config.devices.at(0).speech = {busy};
  // Answered at once: the rings are not what is tested.
  for (auto& rule : config.devices.at(0).outgoing) {
    rule.hasSpeech = false;
    rule.rings = 0;
  }
  Control::Install(config);

  std::istringstream input(before + "open 0\ncall 5551234\nevent LINECALLSTATE_CONNECTED\nevent OnCallToneEvent 4\n");
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(input, [] { return std::make_unique<TForm1>(nullptr); }, {.stopOnFailure = true});
  ScriptRun run{status, testing::internal::GetCapturedStdout()};
  Control::Reset();
  return run;
}

TEST(WindowTones, AConnectedCallIsWatchedForTonesUnlessTurnedOff) {
  const ScriptRun watched = CallAFarEndThatPlaysBusyTone("");
  EXPECT_EQ(watched.status, 0) << watched.out;
  EXPECT_NE(watched.out.find("Tone heard: busy tone\nTAPI Detected an event: [LINE_MONITORTONE]"), std::string::npos)
      << watched.out;

  const ScriptRun off = CallAFarEndThatPlaysBusyTone("tones off\n");
  EXPECT_EQ(off.status, kConsoleCommandFailed) << off.out;
  EXPECT_EQ(off.out.find("Tone heard"), std::string::npos) << off.out;
}

}  // namespace
