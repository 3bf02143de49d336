// Comfort noise: the level the far end announces is the level made, and it
// is noise, not a tone a detector could take for a digit or a signal.
#include "audio/comfort_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/fax_tone_detector.h"

namespace {

double DbovOf(const std::vector<std::int16_t>& s) {
  double sum = 0;
  for (std::int16_t v : s) sum += static_cast<double>(v) * v;
  return 20 * std::log10(std::sqrt(sum / static_cast<double>(s.size())) / 32767.0);
}

TEST(ComfortNoise, TheLevelByteIsReadWithoutItsReservedBit) {
  const std::uint8_t level[] = {0x3C, 0x11};
  const std::uint8_t reserved[] = {0xBC};
  EXPECT_EQ(audio::ComfortNoiseLevel(level), 60);
  EXPECT_EQ(audio::ComfortNoiseLevel(reserved), 60);
  EXPECT_EQ(audio::ComfortNoiseLevel({}), -1);
}

TEST(ComfortNoise, MadeAtTheLevelAnnouncedAcrossCalls) {
  for (int level : {20, 30, 45, 60, 70}) {
    SCOPED_TRACE(level);
    std::uint32_t seed = 1;
    // Made in packet-sized pieces, as the line makes it.
    std::vector<std::int16_t> noise;
    for (int k = 0; k < 50; ++k) {
      std::vector<std::int16_t> piece(160);
      audio::FillComfortNoise(level, seed, piece);
      noise.insert(noise.end(), piece.begin(), piece.end());
    }
    EXPECT_NEAR(DbovOf(noise), -level, 0.5);
    // One stream, not one piece repeated.
    EXPECT_FALSE(std::equal(noise.begin(), noise.begin() + 160, noise.begin() + 160));
  }
  std::uint32_t seed = 5;
  std::vector<std::int16_t> quiet(800);
  audio::FillComfortNoise(127, seed, quiet);
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), 0), 800) << "-127 dBov is below the smallest step";
}

TEST(ComfortNoise, DetectorsHearNoDigitOrToneInIt) {
  for (int level : {10, 30, 50}) {
    SCOPED_TRACE(level);
    audio::dsp::DtmfDetector digits;
    audio::dsp::CallProgressDetector progress;
    audio::dsp::FaxToneDetector fax;
    std::uint32_t seed = static_cast<std::uint32_t>(level);
    std::size_t heard = 0;
    for (int k = 0; k < 500; ++k) {  // 10 s
      std::vector<std::int16_t> piece(160);
      audio::FillComfortNoise(level, seed, piece);
      heard += digits.Feed(piece).size() + progress.Feed(piece).size() + fax.Feed(piece).size();
    }
    EXPECT_EQ(heard, 0u);
  }
}

}  // namespace
