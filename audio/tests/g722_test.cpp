// G.722 as the bench codes it (8 kHz in and out) and as a wideband phone at
// the far end codes it (16 kHz): a tone must cross either way at its
// pitch and level, and what the bench's 8 kHz cannot hold must not fold
// back into the voice band.
#include "audio/g722.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
// clang-format on

namespace {

std::vector<std::int16_t> Tone(double hz, int rate, double amplitude, double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t n = 0; n < out.size(); ++n)
    out[n] = static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * n / rate));
  return out;
}

// The RMS of `s` at `hz` (Goertzel over the whole span) and in total, from
// `skip` on, past the codec's settling.
struct Measure {
  double atTone;
  double total;
};
Measure Measured(const std::vector<std::int16_t>& s, double hz, int rate, std::size_t skip) {
  double re = 0, im = 0, sum = 0;
  for (std::size_t n = skip; n < s.size(); ++n) {
    const double w = 2 * std::numbers::pi * hz * n / rate;
    re += s[n] * std::cos(w);
    im += s[n] * std::sin(w);
    sum += static_cast<double>(s[n]) * s[n];
  }
  const double count = static_cast<double>(s.size() - skip);
  return {std::sqrt(2 * (re * re + im * im)) / count, std::sqrt(sum / count)};
}

double Db(double ratio) { return 20 * std::log10(ratio); }

// The far end's codec at 16 kHz, straight from the library.
std::vector<std::uint8_t> WidebandEncode(const std::vector<std::int16_t>& samples) {
  g722_encode_state_t* s = g722_encode_init(nullptr, 64000, 0);
  std::vector<std::uint8_t> out(samples.size());
  out.resize(static_cast<std::size_t>(g722_encode(s, out.data(), samples.data(), static_cast<int>(samples.size()))));
  g722_encode_free(s);
  return out;
}
std::vector<std::int16_t> WidebandDecode(const std::vector<std::uint8_t>& codes) {
  g722_decode_state_t* s = g722_decode_init(nullptr, 64000, 0);
  std::vector<std::int16_t> out(codes.size() * 2);
  out.resize(static_cast<std::size_t>(g722_decode(s, out.data(), codes.data(), static_cast<int>(codes.size()))));
  g722_decode_free(s);
  return out;
}

TEST(G722, AToneCrossesAtItsPitchAndLevelWhicheverEndCodesIt) {
  struct Case {
    const char* what;
    bool benchEncodes;  // else the wideband far end does
    bool benchDecodes;
    double hz;
  };
  const Case cases[] = {
      {"bench to bench", true, true, 1000},
      {"bench to bench, low", true, true, 300},
      {"bench to bench, high", true, true, 3400},
      {"bench to a wideband phone", true, false, 1000},
      {"a wideband phone to the bench", false, true, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int inRate = c.benchEncodes ? 8000 : 16000;
    const int outRate = c.benchDecodes ? 8000 : 16000;
    const auto tone = Tone(c.hz, inRate, 8000, 0.5);
    std::vector<std::uint8_t> codes;
    if (c.benchEncodes) {
      audio::G722Encoder encoder;
      // In packet-sized pieces: the coder's state must carry across them.
      for (std::size_t at = 0; at < tone.size(); at += 160) {
        std::vector<std::uint8_t> packet;
        encoder.Encode(std::span(tone).subspan(at, std::min<std::size_t>(160, tone.size() - at)), packet);
        codes.insert(codes.end(), packet.begin(), packet.end());
      }
    } else {
      codes = WidebandEncode(tone);
    }
    // 64 kbit/s: 8000 bytes a second whatever the sampling.
    EXPECT_EQ(codes.size(), tone.size() * 8000 / inRate);
    std::vector<std::int16_t> heard;
    if (c.benchDecodes) {
      audio::G722Decoder decoder;
      decoder.Decode(codes, heard);
    } else {
      heard = WidebandDecode(codes);
    }
    ASSERT_EQ(heard.size(), codes.size() * outRate / 8000);
    const Measure m = Measured(heard, c.hz, outRate, heard.size() / 5);
    EXPECT_NEAR(Db(m.atTone / (8000 / std::sqrt(2.0))), 0, 1.0) << "level";
    // Everything else (coding noise, images, a wrong pitch) at least 25 dB
    // under the tone.
    const double rest = std::sqrt(std::max(0.0, m.total * m.total - m.atTone * m.atTone));
    EXPECT_LT(Db(rest / m.atTone), -25) << "distortion";
  }
}

// What a wideband phone says above 4 kHz has no place in 8 kHz audio: it is
// dropped rather than folded into the voice band, where a detector would
// take it for a tone.
TEST(G722, AWidebandPhonesUpperBandDoesNotFoldIntoTheVoiceBand) {
  const auto high = Tone(6000, 16000, 8000, 0.5);
  audio::G722Decoder decoder;
  std::vector<std::int16_t> heard;
  decoder.Decode(WidebandEncode(high), heard);
  const Measure m = Measured(heard, 2000, 8000, heard.size() / 5);  // where 6 kHz would fold to
  EXPECT_LT(Db(m.total / (8000 / std::sqrt(2.0))), -20);
}

TEST(G722, ResetDecoderStartsANewStreamClean) {
  const auto tone = Tone(1000, 8000, 8000, 0.1);
  audio::G722Encoder encoder;
  std::vector<std::uint8_t> codes;
  encoder.Encode(tone, codes);
  audio::G722Decoder fresh, reused;
  std::vector<std::int16_t> a, b, junk;
  fresh.Decode(codes, a);
  reused.Decode(std::vector<std::uint8_t>(400, 0x5A), junk);
  reused.Reset();
  reused.Decode(codes, b);
  EXPECT_EQ(a, b);
}

}  // namespace
