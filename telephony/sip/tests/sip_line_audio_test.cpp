// A SIP line's audio without a call on the wire: how much each side holds,
// what a line with no call does with audio, and the tones' cadences.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "telephony/sip/line_tone.h"
#include "telephony/sip/sip_audio.h"
#include "telephony/tapi_constants.h"

namespace {

using telephony::sip::LineAudio;
using telephony::sip::LineTone;

std::vector<std::int16_t> Ramp(std::size_t n) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(i % 30000 + 1);
  return out;
}

TEST(SipLineAudio, OnlyAConnectedCallHasAnAudioPath) {
  LineAudio line;
  const auto ramp = Ramp(160);
  EXPECT_FALSE(line.Usable());
  line.Play(ramp);
  line.Heard(ramp);
  EXPECT_EQ(line.CallId(), 0u);
  EXPECT_EQ(line.SentLevel()->PeakDb(), -100) << "no call: nothing went out";
  EXPECT_EQ(line.HeardLevel()->PeakDb(), -100) << "no call: nothing came in";
  line.Connect(nullptr);
  EXPECT_TRUE(line.Usable());
  const auto first = line.CallId();
  EXPECT_NE(first, 0u);
  EXPECT_TRUE(line.TakePlayed().empty()) << "played before the call and still sent";
  std::vector<std::int16_t> recorded(1000, 7);
  line.Record(recorded);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), 0), 1000) << "heard before the call and still recorded";

  // Each way is metered as it passes, recorder or not; a reading covers
  // the last ~100 ms, so a stalled moment between feeding and reading is
  // given another go.
  const double rampDb = 20 * std::log10(160 / 32768.0);
  double sent = -100, heard = -100;
  for (int attempt = 0; attempt < 5 && (sent <= -100 || heard <= -100); ++attempt) {
    line.Play(ramp);
    line.Heard(ramp);
    sent = line.SentLevel()->PeakDb();
    heard = line.HeardLevel()->PeakDb();
  }
  EXPECT_NEAR(sent, rampDb, 0.1);
  EXPECT_NEAR(heard, rampDb, 0.1);
  line.TakePlayed();

  line.Play(ramp);
  line.Disconnect();
  EXPECT_FALSE(line.Usable());
  EXPECT_EQ(line.CallId(), 0u);
  EXPECT_TRUE(line.TakePlayed().empty()) << "the ended call's audio went to the next";
  // A playback opened during the first call must know it is not the second's.
  line.Connect(nullptr);
  EXPECT_NE(line.CallId(), first);
}

// Beyond two seconds a side drops its oldest audio rather than grow or fall
// further behind.
TEST(SipLineAudio, EachSideKeepsTheNewestTwoSeconds) {
  LineAudio line;
  line.Connect(nullptr);
  const auto ramp = Ramp(24000);
  line.Play(ramp);
  EXPECT_EQ(line.TakePlayed(), std::vector<std::int16_t>(ramp.end() - 16000, ramp.end()));

  std::vector<std::int16_t> recorded(160);
  line.Record(recorded);  // the recorder is running from here on
  line.Heard(ramp);
  recorded.assign(16000, 0);
  line.Record(recorded);
  EXPECT_EQ(recorded, std::vector<std::int16_t>(ramp.end() - 16000, ramp.end()));
}

// A recorder runs a fixed delay behind the call: it starts on a little
// silence, and what arrives in time is recorded whole, in order.
TEST(SipLineAudio, RecorderStartsOnACushionAndLosesNothingThatArrivesInTime) {
  LineAudio line;
  line.Connect(nullptr);
  const auto ramp = Ramp(1600);
  std::vector<std::int16_t> recorded;
  for (std::size_t at = 0; at < ramp.size(); at += 160) {
    line.Heard(std::span(ramp).subspan(at, 160));
    std::vector<std::int16_t> slice(160);
    line.Record(slice);
    recorded.insert(recorded.end(), slice.begin(), slice.end());
  }
  const auto first = std::find_if(recorded.begin(), recorded.end(), [](std::int16_t s) { return s != 0; });
  ASSERT_NE(first, recorded.end());
  EXPECT_LE(first - recorded.begin(), 480);
  EXPECT_TRUE(std::equal(first, recorded.end(), ramp.begin()));
}

struct Cadence {
  DWORD mode;
  int onMs;
  int offMs;  // 0: steady
  int crossingsPerSecond;
};

class SipLineTone : public ::testing::TestWithParam<Cadence> {};

TEST_P(SipLineTone, SoundsAndPausesOnItsCadence) {
  const Cadence c = GetParam();
  LineTone tone(c.mode);
  const int period = c.onMs + c.offMs;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(period) * 8 * 2);
  tone.Fill(samples);
  // Judged a 20 ms stretch at a time, away from the edges of each part.
  auto loud = [&](int ms) {
    const auto from = samples.begin() + ms * 8;
    const double energy =
        std::accumulate(from, from + 160, 0.0, [](double sum, std::int16_t s) { return sum + s * s; });
    return energy / 160 > 1000.0 * 1000.0;
  };
  for (int cycle = 0; cycle < 2; ++cycle) {
    const int at = cycle * period;
    EXPECT_TRUE(loud(at + 20)) << "cycle " << cycle;
    EXPECT_TRUE(loud(at + c.onMs - 40)) << "cycle " << cycle;
    if (c.offMs) {
      EXPECT_FALSE(loud(at + c.onMs + 20)) << "cycle " << cycle;
    }
  }
  int crossings = 0;
  for (int i = 1; i < 8 * 200; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  EXPECT_NEAR(crossings * 5, c.crossingsPerSecond, c.crossingsPerSecond / 10);
}

// A dual tone crosses zero at twice its mean frequency, plus twice at each
// beat (its frequencies' difference).
INSTANTIATE_TEST_SUITE_P(Modes, SipLineTone,
                         ::testing::Values(Cadence{LINETONEMODE_BEEP, 1000, 0, 2000},
                                           Cadence{LINETONEMODE_BILLING, 1000, 0, 2800},
                                           Cadence{LINETONEMODE_BUSY, 500, 500, 1240},
                                           Cadence{LINETONEMODE_RINGBACK, 2000, 4000, 960}));

}  // namespace
