// Checks of a call's audio on the simulated line, as a script runs them:
// what the far end heard of a sound the bench played, and what the bench
// recorded of the far end's words, each against its reference file; the
// outcomes reach the log and stay with the call in the history.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "app/history/call_store.h"
#include "audio/tests/riff_builder.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/sim_control.h"

using telephony::sim::Control;

namespace {

// Plays, records and judges audio on the simulated line from a script. Tones and WriteWav make the
// reference sounds. CheckingForm turns the script's call orders into a ring, the far end's speech,
// or a check run at once through RunCheckNow. After the console face has run with that window,
// each outcome is held against the stdout log and against the one call the call store keeps, in
// script order, with device 0 the only device the orders use.
constexpr DWORD kVoiceModem = 0;

// Makes seconds times 8000 samples, each the mean of one sine per frequency scaled to 0.4 of full
// scale. For example, Tones({600, 1300}, 0.8) gives 6400 samples, whose two sines are summed,
// halved and multiplied by 13106.8, so they stay within about ±13107.
std::vector<std::int16_t> Tones(std::initializer_list<double> hz, double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 8000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double sum = 0;
    for (double f : hz) sum += std::sin(2 * M_PI * f * static_cast<double>(i) / 8000);
    samples[i] = static_cast<std::int16_t>(0.4 * 32767 * sum / static_cast<double>(hz.size()));
  }
  return samples;
}

// Writes the samples as the data chunk, two bytes each in the host's byte order, in a RIFF wave
// whose PCM format is built from 1, 8000 and 16. It returns the path, so a caller can write the
// file and keep its name in one line.
std::string WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  std::ofstream(path, std::ios::binary) << riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16)) + riff::Chunk("data", data));
  return path;
}

// The test window, except that the numbers a script calls are orders: to
// the far end, as telmora-line gives them from another terminal, or to run
// a check, as the script's own command will.
class CheckingForm : public TForm1 {
 public:
  CheckingForm() : TForm1(nullptr) {}
  std::string said;
  std::map<std::string, std::string> checks;                              // order -> what follows `check`
  // Must be set before any check order arrives, since CallNumber writes through it without a test;
  // the factory below sets it.
  std::vector<std::pair<std::string, CheckOutcome>>* outcomes = nullptr;  // the test's: it outlives the window

  // An order that is neither ring, say nor a key of checks does nothing, so a mistyped order shows
  // up only as a missing outcome.
  void CallNumber(const AnsiString& order) override {
    if (order == "ring") {
      Control::Ring(kVoiceModem, "Fay", "5550444");
    } else if (order == "say") {
      Control::SayFile(kVoiceModem, said);
    } else if (const auto check = checks.find(order); check != checks.end()) {
      // Outcomes are appended in the order the checks ran. A failed one does not stop the script,
      // because the check is reached through call and not through the script's check command.
      outcomes->emplace_back(order, RunCheckNow(check->second));
    }
  }
};

TEST(ConsoleCheck, WhatTheFarEndHeardAndWhatWasRecordedAreCheckedAndKeptWithTheCall) {
  TTestHome home;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  // A timeScale of 0.1 runs the line's clock ten times faster, keeping rings and waits short.
  config.timeScale = 0.1;
  config.controlSocket = false;
  Control::Install(config);

  // The bench plays 440 Hz for half a second. The 1000 Hz file is a sound never played, and the
  // far end says the two-tone 0.8 s file. recorded.wav is written only by the record step.
  const std::string played = WriteWav(home.Dir() + "/played.wav", Tones({440}, 0.5));
  const std::string other = WriteWav(home.Dir() + "/other.wav", Tones({1000}, 0.5));
  const std::string said = WriteWav(home.Dir() + "/said.wav", Tones({600, 1300}, 0.8));
  const std::string recording = home.Dir() + "/recorded.wav";
  const std::string judged = " --min-correlation 0.9 --min-snr 20";

  std::vector<std::pair<std::string, CheckOutcome>> outcomes;
  // Two checks come before any call exists. The heard checks follow play on the connected call,
  // and the recording checks follow the hangup, after max 1 and record have captured the far end
  // saying said.wav.
  std::istringstream script(
      "open 0\n"
      "call heard-too-soon\n"
      "call recording-too-soon\n"
      "call ring\n"
      "wait \"CallerID event\"\n"
      "answer\n"
      "wait CallConnected\n"
      "wav " +
      played +
      "\n"
      "play\n"
      "call heard-played\n"
      "call heard-other\n"
      "wav " +
      recording +
      "\n"
      "max 1\n"
      "call say\n"
      "record\n"
      "wait \"DONE Recording!\" 10\n"
      "hangup\n"
      "wait LINECALLSTATE_IDLE\n"
      "call recording-said\n"
      "call recording-played\n"
      "history 1\n");
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(script,
                                    [&] {
                                      auto f = std::make_unique<CheckingForm>();
                                      f->said = said;
                                      f->outcomes = &outcomes;
                                      f->checks = {
                                          {"heard-too-soon", "heard " + played},
                                          {"recording-too-soon", "recording " + said},
                                          {"heard-played", "heard " + played + judged},
                                          {"heard-other", "heard " + other + judged},
                                          {"recording-said", "recording " + said + judged},
                                          {"recording-played", "recording " + played + judged},
                                      };
                                      return f;
                                    },
                                    {.stopOnFailure = true});
  const std::string out = testing::internal::GetCapturedStdout();
  // Reset comes before the assertions, so an ASSERT that returns early cannot leave the simulated
  // line installed.
  Control::Reset();
  EXPECT_EQ(status, 0) << out;

  const std::vector<std::pair<std::string, bool>> expected = {
      {"heard-too-soon", false}, {"recording-too-soon", false}, {"heard-played", true},
      {"heard-other", false},    {"recording-said", true},      {"recording-played", false},
  };
  ASSERT_EQ(outcomes.size(), expected.size()) << out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [order, outcome] = outcomes[i];
    EXPECT_EQ(order, expected[i].first);
    EXPECT_EQ(outcome.passed, expected[i].second) << order << ": " << outcome.failure << "\n" << out;
    EXPECT_EQ(outcome.failure.empty(), outcome.passed) << order;
  }
  EXPECT_NE(outcomes[0].second.failure.find("no call has connected on device 0"), std::string::npos)
      << outcomes[0].second.failure;
  EXPECT_NE(outcomes[1].second.failure.find("no recording"), std::string::npos) << outcomes[1].second.failure;
  for (std::size_t i = 2; i < expected.size(); ++i) {
    const CheckOutcome& outcome = outcomes[i].second;
    EXPECT_NE(outcome.figures, "") << outcomes[i].first;
    // Indices 2 and 3 are heard checks and 4 and 5 recording checks. A passed line shows the
    // figures alone; a failed one puts its reason in brackets before them.
    const std::string kind = i < 4 ? "heard" : "recording";
    const std::string line = outcome.passed
                                 ? "Check " + kind + ": passed: " + outcome.figures
                                 : "Check " + kind + ": failed (" + outcome.failure + "): " + outcome.figures;
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << line << "\n" << out;
  }
  // A check with nothing to compare logs its reason straight after failed:, with no brackets and
  // no figures.
  EXPECT_NE(out.find("Check heard: failed: no call has connected on device 0"), std::string::npos) << out;

  // The four that compared stay with the one call, in the order they ran;
  // the two with nothing to compare have no call and no figures to keep.
  EXPECT_NE(out.find("  in   Fay 5550444  dialled -"), std::string::npos) << out;
  EXPECT_NE(out.find("  checks 2/4 passed\n"), std::string::npos) << out;
  const std::vector<history::CallRecord> calls = history::CallStore(history::CallStore::DefaultPath()).Last(2);
  ASSERT_EQ(calls.size(), 1u) << out;
  const std::vector<history::CallRecord::Check>& kept = calls[0].checks;
  ASSERT_EQ(kept.size(), 4u) << out;
  // kept[i] pairs with outcomes[i + 2], the four comparing checks in run order, each naming the
  // reference it compared against.
  const std::vector<std::string> references = {played, other, said, played};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const CheckOutcome& outcome = outcomes[i + 2].second;
    EXPECT_EQ(kept[i].kind, i < 2 ? "heard" : "recording") << i;
    EXPECT_EQ(kept[i].reference, references[i]) << i;
    EXPECT_EQ(kept[i].passed, outcome.passed) << i;
    EXPECT_EQ(kept[i].figures, outcome.figures) << i;
    EXPECT_EQ(kept[i].misses, outcome.failure) << i;
    EXPECT_GE(kept[i].at, calls[0].startedAt) << i;
  }
}

}  // namespace
