// A script's check of the call's audio, short of a line: what `check` takes
// and refuses, and how a comparison's outcome reads in the log.
#include "app/checks/call_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "audio/tests/riff_builder.h"
#include "platform/testing/test_home.h"

namespace checks {
namespace {

// Leading blanks are skipped, and the kind's case does not matter: "Recording" parses as
// CheckKind::Recording.
TEST(CheckRequest, TakesAKindAReferenceAndThresholdsAndRefusesTheRest) {
  std::string error;
  const std::optional<CheckRequest> plain = ParseCheckRequest("heard /refs/hello.wav", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->kind, CheckKind::Heard);
  EXPECT_EQ(plain->reference, "/refs/hello.wav");
  // With no thresholds given, none of the optional limits is set.
  EXPECT_FALSE(plain->thresholds.minSnrDb || plain->thresholds.minCorrelation || plain->thresholds.maxLostFrames);

  // Both `--opt VALUE` and `--opt=VALUE` are taken, and a quoted reference holding a blank stays
  // one word.
  const std::optional<CheckRequest> full =
      ParseCheckRequest("  Recording \"my refs/hello.wav\" --min-snr 20 --max-lost=0 --digits 12#", error);
  ASSERT_TRUE(full) << error;
  EXPECT_EQ(full->kind, CheckKind::Recording);
  EXPECT_EQ(full->reference, "my refs/hello.wav");
  EXPECT_EQ(full->thresholds.minSnrDb, 20.0);
  EXPECT_EQ(full->thresholds.maxLostFrames, 0u);
  EXPECT_EQ(full->thresholds.digits, "12#");

  // Each refused line must give a non-empty error containing its phrase; an empty phrase, as for
  // the unclosed quote, only demands that there is some error.
  const struct {
    const char* arguments;
    const char* says;
  } refused[] = {
      {"", "what to check is missing"},
      {"heard", "REFERENCE file to compare with is missing"},
      {"recording --min-snr 20", "REFERENCE file to compare with is missing"},
      {"spoken a.wav", "'spoken' is not heard or recording"},
      {"he\x1b[2Jard a.wav", "is not heard or recording"},
      {"heard a.wav --min-snr", "--min-snr"},
      {"heard a.wav --min-snr loud", "--min-snr"},
      {"heard a.wav --max-lost -1", "--max-lost"},
      {"heard a.wav --louder 3", "--louder"},
      {"heard \"a.wav", ""},
  };
  for (const auto& c : refused) {
    error.clear();
    EXPECT_FALSE(ParseCheckRequest(c.arguments, error)) << c.arguments;
    EXPECT_NE(error, "") << c.arguments;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.arguments << ": " << error;
    // No byte below 0x20 may reach the error, so a control character in the arguments never lands
    // raw in the log.
    for (const char ch : error) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << c.arguments << ": " << error;
  }
}

// A sine at `level` of full scale, sampled at 8 kHz; for example 0.5 s gives 4000 samples peaking
// near 16383.
std::vector<std::int16_t> Tone(double hz, double seconds, double level) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 8000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(level * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 8000));
  return samples;
}

// Writes the samples as a mono 8 kHz 16-bit PCM WAV and returns the path, so it can go straight
// into a command's arguments.
std::string WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  std::ofstream(path, std::ios::binary) << riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16)) + riff::Chunk("data", data));
  return path;
}

// The far end heard the reference late and quieter, as a line would give
// it: that passes; another tone, a file that is no WAV and a folder where
// the reference should be do not, and each reads so in the log.
TEST(CallCheck, JudgesTheCallsAudioAgainstTheReferenceAndSaysSoInOneLine) {
  TTestHome home;
  const std::vector<std::int16_t> said = Tone(440, 0.5, 0.5);
  const std::string reference = WriteWav(home.Dir() + "/said.wav", said);
  const std::string other = WriteWav(home.Dir() + "/other.wav", Tone(1000, 0.5, 0.5));
  std::ofstream(home.Dir() + "/notes.wav") << "not audio";
  ::mkdir((home.Dir() + "/folder.wav").c_str(), 0700);

  std::vector<std::int16_t> heard(800, 0);  // 100 ms before it
  // Half the amplitude, about 6 dB down, followed by another 800 samples of silence: the match
  // must survive both the 100 ms delay and the drop.
  for (std::int16_t s : said) heard.push_back(static_cast<std::int16_t>(s / 2));
  heard.resize(heard.size() + 800, 0);
  const audio::compare::Signal audio = LineSignal(heard, 8000);

  std::string error;
  auto request = [&](const std::string& arguments) {
    const std::optional<CheckRequest> parsed = ParseCheckRequest(arguments, error);
    EXPECT_TRUE(parsed) << arguments << ": " << error;
    return parsed.value_or(CheckRequest{});
  };

  // The same tone under strict limits passes, and its log line is the figures after "passed".
  const CheckResult pass = RunCallCheck(request("heard " + reference + " --min-correlation 0.9 --max-lost 0"), audio);
  EXPECT_TRUE(pass.passed) << pass.failure;
  EXPECT_TRUE(pass.compared);
  EXPECT_EQ(pass.failure, "");
  EXPECT_NE(pass.figures, "");
  EXPECT_EQ(CheckLogLine(CheckKind::Heard, pass), "Check heard: passed: " + pass.figures);

  // A 1000 Hz tone against 440 Hz audio must miss at least one threshold, and the failure sits in
  // parentheses before the figures.
  const CheckResult miss = RunCallCheck(request("recording " + other + " --min-correlation 0.9"), audio);
  EXPECT_FALSE(miss.passed);
  EXPECT_TRUE(miss.compared);
  ASSERT_FALSE(miss.misses.empty());
  EXPECT_EQ(CheckLogLine(CheckKind::Recording, miss),
            "Check recording: failed (" + miss.failure + "): " + miss.figures);

  // With no threshold given there is still the reference to find.
  const CheckResult lost =
      RunCallCheck(request("heard " + reference), LineSignal(std::vector<std::int16_t>(8000), 8000));
  // One second of silence holds no trace of the reference, so the check fails even without a
  // threshold.
  EXPECT_FALSE(lost.passed);
  EXPECT_NE(lost.failure, "");

  // Text that is no WAV, a directory and a missing path each fail before any comparison, with the
  // path named in the failure.
  for (const char* unreadable : {"/notes.wav", "/folder.wav", "/missing.wav"}) {
    const CheckResult notRun = RunCallCheck(request("heard " + home.Dir() + unreadable), audio);
    EXPECT_FALSE(notRun.passed || notRun.compared) << unreadable;
    EXPECT_NE(notRun.failure.find(home.Dir() + unreadable + " cannot be read: "), std::string::npos) << notRun.failure;
    EXPECT_EQ(CheckLogLine(CheckKind::Heard, notRun), "Check heard: failed: " + notRun.failure);
  }
  // A check that was never parsed has no kind; the escape byte in its failure comes out as '?', as
  // the expected line shows.
  EXPECT_EQ(CheckLogLine(std::nullopt, CheckNotRun("what to check is missing\x1b[2J")),
            "Check: failed: what to check is missing?[2J");
}

}  // namespace
}  // namespace checks
