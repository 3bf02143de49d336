// The one G.711 codec of WAV files and RTP streams: each law comes back
// within its quantisation, and RTP payload types map to the right law.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "audio/g711.h"

namespace {

using audio::G711Law;

TEST(G711, EachLawComesBackWithinItsStep) {
  // A sample far from zero is kept to a few percent; near zero, to a few
  // steps. Swapping the laws breaks both.
  const std::vector<std::int16_t> samples = {0, 1, -1, 5, -8, 100, -100, 1000, -1000, 12345, -12345, 32767, -32768};
  for (const G711Law law : {G711Law::Mulaw, G711Law::Alaw}) {
    std::vector<std::uint8_t> codes;
    std::vector<std::int16_t> back;
    audio::EncodeG711(law, samples, codes);
    audio::DecodeG711(law, codes, back);
    ASSERT_EQ(back.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const int error = std::abs(back[i] - samples[i]);
      EXPECT_LE(error, std::max(16, std::abs(samples[i]) / 16))
          << (law == G711Law::Mulaw ? "u-law " : "a-law ") << samples[i];
    }
  }
}

TEST(G711, PayloadTypes) {
  EXPECT_EQ(audio::G711LawOfPayloadType(0), G711Law::Mulaw);
  EXPECT_EQ(audio::G711LawOfPayloadType(8), G711Law::Alaw);
  for (const int other : {-1, 3, 9, 13, 101, 256}) EXPECT_EQ(audio::G711LawOfPayloadType(other), std::nullopt) << other;
}

}  // namespace
