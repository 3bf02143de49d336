/*
 * Exercises the threshold parser, the check of a comparison report against thresholds, and the
 * three report texts (JSON, one line, human). The parser tests give every option in both its
 * "--name value" and "--name=value" spellings, then feed it bad lines and expect a specific reason
 * each time. The miss tests build one found report with known figures and compare the exact
 * phrases returned. The text tests pin down the JSON byte for byte and check that a report which
 * was not found never passes.
 */
#include <gtest/gtest.h>

#include "audio/compare/audio_compare.h"

namespace {

using audio::compare::Report;
using audio::compare::Thresholds;

TEST(Thresholds, ParsesBothSpellingsOfEveryField) {
  Thresholds t;
  std::string error;
  ASSERT_TRUE(audio::compare::ParseThresholds(
      {"--min-correlation", "0.9", "--min-snr=-3.5", "--max-lost", "0", "--max-damaged=2", "--max-delay-ms", "250",
       "--max-gain-db=6", "--max-clipped", "10", "--digits=123#"},
      t, error))
      << error;
  EXPECT_EQ(t.minCorrelation, 0.9);
  EXPECT_EQ(t.minSnrDb, -3.5);
  EXPECT_EQ(t.maxLostFrames, 0u);
  EXPECT_EQ(t.maxDamagedFrames, 2u);
  EXPECT_EQ(t.maxDelayMs, 250);
  EXPECT_EQ(t.maxGainDb, 6);
  EXPECT_EQ(t.maxClippedSamples, 10u);
  EXPECT_EQ(t.digits, "123#");

  // No digits heard at all is a threshold too.
  ASSERT_TRUE(audio::compare::ParseThresholds({"--digits="}, t, error));
  EXPECT_EQ(t.digits, "");
  EXPECT_FALSE(t.minSnrDb);
}

TEST(Thresholds, RefusesWithALineThatSaysWhy) {
  // Each case pairs a refused argument list with a piece of text that must appear in the error.
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"--min-snr"}, "--min-snr needs a value"},
      {{"--loudness=3"}, "unknown option --loudness"},
      {{"extra.wav"}, "unknown option extra.wav"},
      {{"--min-snr", "twenty"}, "--min-snr: \"twenty\" is not a number of dB"},
      {{"--min-snr=20dB"}, "is not a number"},
      {{"--min-snr=nan"}, "is not a number"},
      {{"--min-correlation=1.5"}, "is not a correlation from 0 to 1"},
      {{"--max-delay-ms=-1"}, "is not a number, 0 or more"},
      {{"--max-lost=-1"}, "is not a count"},
      {{"--max-clipped=1.5"}, "is not a count"},
      {{"--max-damaged="}, "is not a count"},
      {{"--digits=12x"}, "is not DTMF digits"},
      {{"--max-lost=1", "--max-lost=2"}, "--max-lost given twice"},
      // What the person typed is shown, made harmless.
      {{"--\x1b[2Jx"}, "unknown option --?[2Jx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Thresholds t;
    // A value the parser would never pick for itself, so it can tell whether a failed parse wrote
    // anything.
    t.maxLostFrames = 7;
    std::string error;
    EXPECT_FALSE(audio::compare::ParseThresholds(c.args, t, error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(t.maxLostFrames, 7u) << "a refused line leaves the thresholds alone";
  }
}

// A found report with fixed figures, shared by the miss and text tests so that their expected
// strings can be written out exactly.
Report Found() {
  Report r;
  r.found = true;
  r.delayMs = 40;
  r.gainDb = -7.25;
  r.correlation = 0.95;
  r.snrDb = 12.34;
  r.frames = 100;
  r.lostFrames = 3;
  r.damagedFrames = 1;
  r.clippedSamples = 5;
  r.digits = "12";
  return r;
}

TEST(Thresholds, NamesEachMissAndNothingThatPasses) {
  Thresholds t;
  EXPECT_TRUE(audio::compare::Misses(Found(), t).empty());

  t.minCorrelation = 0.9;  // passes
  t.minSnrDb = 20;
  // lostFrames is 3, and the check is "at most", so a limit of 3 passes.
  t.maxLostFrames = 3;  // passes, at the limit
  t.maxDamagedFrames = 0;
  t.maxDelayMs = 40;  // passes, at the limit
  t.maxGainDb = 6;
  t.maxClippedSamples = 4;
  t.digits = "123";
  // Misses come in the checker's fixed field order, not the order the thresholds were set. 12.34
  // dB prints as 12.3 and -7.25 dB prints as -7.2 at one decimal.
  EXPECT_EQ(audio::compare::Misses(Found(), t),
            (std::vector<std::string>{"snr 12.3 dB < 20.0", "damaged 1 frames > 0", "gain -7.2 dB beyond +/-6.0",
                                      "clipped 5 samples > 4", "digits \"12\" not \"123\""}));

  // A default Report is not found, so each threshold that is set reports "reference not found"
  // instead of comparing figures. snr still comes before clipped, even though clipped was set
  // first.
  Report lost;
  Thresholds two;
  two.maxClippedSamples = 0;
  two.minSnrDb = 0;
  EXPECT_EQ(audio::compare::Misses(lost, two),
            (std::vector<std::string>{"snr: reference not found", "clipped: reference not found"}));
}

TEST(ReportText, JsonHoldsEveryFigureAndEscapesItsStrings) {
  Report r = Found();
  r.faults = {{audio::compare::FrameFault::Kind::Lost, 4, 0.08}, {audio::compare::FrameFault::Kind::Damaged, 9, 0.18}};
  r.tones = {"busy", "a \"quoted\"\\\n\x01 name"};
  EXPECT_EQ(audio::compare::Json(r, {"snr 12.3 dB < 20.0"}),
            "{\"found\":true,\"delayMs\":40.000,\"gainDb\":-7.25,\"correlation\":0.9500,\"snrDb\":12.34,"
            "\"frames\":100,\"lostFrames\":3,\"damagedFrames\":1,"
            "\"faults\":[{\"kind\":\"lost\",\"frame\":4,\"seconds\":0.080},"
            "{\"kind\":\"damaged\",\"frame\":9,\"seconds\":0.180}],"
            "\"clippedSamples\":5,\"digits\":\"12\",\"tones\":[\"busy\",\"a \\\"quoted\\\"\\\\\\n\\u0001 name\"],"
            "\"misses\":[\"snr 12.3 dB < 20.0\"],\"pass\":false}");
  // Not found never passes, even with nothing to miss.
  EXPECT_NE(audio::compare::Json(Report{}, {}).find("\"pass\":false"), std::string::npos);
  EXPECT_NE(audio::compare::Json(Found(), {}).find("\"pass\":true"), std::string::npos);
}

TEST(ReportText, OneLineFitsALogLine) {
  Report r = Found();
  r.tones = {"busy", "dial tone"};
  EXPECT_EQ(audio::compare::OneLine(r),
            "delay 40.0 ms, gain -7.2 dB, correlation 0.950, snr 12.3 dB, lost 3/100, damaged 1, clipped 5, digits 12, "
            "tones busy + dial tone");
  // A report that was not found still states its clipped count.
  EXPECT_EQ(audio::compare::OneLine(Report{}), "not found, clipped 0");
  EXPECT_EQ(audio::compare::HumanText(r).find("reference found at 40.0 ms"), 0u);
}

}  // namespace
