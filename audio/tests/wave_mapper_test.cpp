/*
 * Checks, without any device, the two pieces that mapped output rests on. QueryLineFormat says
 * whether a format record plays on the line as it is or, when conversion is allowed, through
 * conversion. WaveConverter turns an accepted format into mono 16-bit samples at 8 kHz. A
 * converter takes Write calls with slices of any size, each appending to the caller's vector;
 * Flush ends a stream and leaves the converter ready for the next, and Reset drops what it holds.
 * The tests pin decoded values, passthrough of the line format, the length, pitch and level of
 * resampled audio, and that no split of the input changes the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/g711.h"
#include "audio/wave_constants.h"
#include "audio/wave_converter.h"
#include "audio/wave_mapper.h"
#include "platform/error.h"
#include "riff_builder.h"

using audio::QueryLineFormat;
using audio::WaveConverter;

namespace {

using riff::Format;
using riff::Pcm;

// Takes the record by value, lets the edit change it and returns the copy, so one table entry can
// differ from a well-formed record in a single field.
template <typename Edit>
WAVEFORMATEX Edited(WAVEFORMATEX f, Edit edit) {
  edit(f);
  return f;
}

struct QueryCase {
  std::string name;
  WAVEFORMATEX format;
  bool mapped;
  MMRESULT expected;
};

// Read across the table: unmapped, only 16-bit mono 8 kHz PCM passes, and its cbSize is not looked
// at. Mapped, PCM of 8 or 16 bits and A-law or u-law of 8 bits pass in mono or stereo at 1000 to
// 192000 Hz inclusive. Block align and byte rate must agree with the other fields: 16-bit stereo
// at 44100 Hz needs 4 and 176400, so 176401 is refused.
TEST(WaveMapperQuery, AnswersLikeAFormatQueryOnTheLine) {
  const QueryCase cases[] = {
      {"line format", Pcm(1, 8000, 16), false, MMSYSERR_NOERROR},
      {"line format, stray cbSize", Edited(Pcm(1, 8000, 16), [](auto& f) { f.cbSize = 0xBEEF; }), false,
       MMSYSERR_NOERROR},
      {"stereo, unmapped", Pcm(2, 8000, 16), false, WAVERR_BADFORMAT},
      {"44.1 kHz, unmapped", Pcm(1, 44100, 16), false, WAVERR_BADFORMAT},
      {"8-bit, unmapped", Pcm(1, 8000, 8), false, WAVERR_BADFORMAT},
      {"a-law, unmapped", Format(WAVE_FORMAT_ALAW, 1, 8000, 8), false, WAVERR_BADFORMAT},

      {"line format, mapped", Pcm(1, 8000, 16), true, MMSYSERR_NOERROR},
      {"16-bit stereo 44.1 kHz", Pcm(2, 44100, 16), true, MMSYSERR_NOERROR},
      {"8-bit mono 22.05 kHz", Pcm(1, 22050, 8), true, MMSYSERR_NOERROR},
      {"8-bit stereo 48 kHz", Pcm(2, 48000, 8), true, MMSYSERR_NOERROR},
      {"16-bit mono 96 kHz", Pcm(1, 96000, 16), true, MMSYSERR_NOERROR},
      {"lowest rate", Pcm(1, 1000, 16), true, MMSYSERR_NOERROR},
      {"highest rate", Pcm(2, 192000, 16), true, MMSYSERR_NOERROR},
      {"a-law mono", Format(WAVE_FORMAT_ALAW, 1, 8000, 8), true, MMSYSERR_NOERROR},
      {"u-law stereo", Format(WAVE_FORMAT_MULAW, 2, 8000, 8), true, MMSYSERR_NOERROR},

      {"rate below 1 kHz", Pcm(1, 999, 16), true, WAVERR_BADFORMAT},
      {"rate above 192 kHz", Pcm(1, 192001, 16), true, WAVERR_BADFORMAT},
      {"rate 0", Pcm(1, 0, 16), true, WAVERR_BADFORMAT},
      {"IMA ADPCM", Format(0x11, 1, 8000, 4), true, WAVERR_BADFORMAT},
      {"MPEG layer 3", Format(0x55, 2, 44100, 16), true, WAVERR_BADFORMAT},
      {"extensible", Format(0xFFFE, 2, 44100, 16), true, WAVERR_BADFORMAT},
      {"24-bit PCM", Pcm(1, 8000, 24), true, WAVERR_BADFORMAT},
      {"32-bit PCM", Pcm(1, 8000, 32), true, WAVERR_BADFORMAT},
      {"16-bit a-law", Format(WAVE_FORMAT_ALAW, 1, 8000, 16), true, WAVERR_BADFORMAT},
      {"no channels", Pcm(0, 8000, 16), true, WAVERR_BADFORMAT},
      {"three channels", Pcm(3, 8000, 16), true, WAVERR_BADFORMAT},
      {"block align 0", Edited(Pcm(1, 8000, 16), [](auto& f) { f.nBlockAlign = 0; }), true, WAVERR_BADFORMAT},
      {"block align 3", Edited(Pcm(1, 8000, 16), [](auto& f) { f.nBlockAlign = 3; }), true, WAVERR_BADFORMAT},
      {"byte rate off by one", Edited(Pcm(2, 44100, 16), [](auto& f) { f.nAvgBytesPerSec += 1; }), true,
       WAVERR_BADFORMAT},
      {"byte rate 0", Edited(Pcm(2, 192000, 16), [](auto& f) { f.nAvgBytesPerSec = 0; }), true, WAVERR_BADFORMAT},
  };
  for (const QueryCase& c : cases) EXPECT_EQ(QueryLineFormat(&c.format, c.mapped), c.expected) << c.name;
  EXPECT_EQ(QueryLineFormat(nullptr, true), MMSYSERR_INVALPARAM);
}

// Two records the query refuses, an unknown tag and a zero block align, make the constructor throw
// platform::Error instead of yielding a converter.
TEST(WaveMapperConverter, RefusesWhatTheQueryRefuses) {
  EXPECT_THROW(WaveConverter(Format(0x55, 2, 44100, 16)), platform::Error);
  EXPECT_THROW(WaveConverter(Edited(Pcm(1, 8000, 16), [](auto& f) { f.nBlockAlign = 0; })), platform::Error);
}

// Feeds the bytes in slices of block bytes, the last one shorter, then flushes: 10000 bytes at the
// default 4096 go in as 4096, 4096 and 1808. The min keeps the last subspan inside the vector.
std::vector<std::int16_t> Convert(const WAVEFORMATEX& f, const std::vector<std::uint8_t>& bytes,
                                  std::size_t block = 4096) {
  WaveConverter c(f);
  std::vector<std::int16_t> out;
  for (std::size_t at = 0; at < bytes.size(); at += block)
    c.Write(std::span(bytes).subspan(at, std::min(block, bytes.size() - at)), out);
  c.Flush(out);
  return out;
}

std::vector<std::uint8_t> Bytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

// 20001 pseudo-random bytes go in two pieces split at the odd offset 777, so one sample straddles
// the two calls. The output is the input unchanged except the final odd byte, which is half a
// sample and is dropped at the flush.
TEST(WaveMapperConverter, LineFormatPassesThroughByteForByte) {
  std::vector<std::uint8_t> in(20001);  // odd: the last byte is half a sample
  std::uint32_t x = 12345;
  for (auto& b : in) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  WaveConverter c(Pcm(1, 8000, 16));
  EXPECT_FALSE(c.Resamples());
  std::vector<std::int16_t> out;
  c.Write(std::span(in).first(777), out);
  c.Write(std::span(in).subspan(777), out);
  c.Flush(out);
  EXPECT_EQ(Bytes(out), std::vector<std::uint8_t>(in.begin(), in.end() - 1));
}

// Worked values from the table: 8-bit PCM becomes (byte - 128) * 256, so 0xFF gives 32512 and 0x00
// gives -32768. Stereo frames are averaged, so 0xFF with 0x00 gives (32512 - 32768) / 2 = -128,
// and the 16-bit pair 1000 and 3000 gives 2000. The 32767 pair stays 32767, so the average does
// not wrap.
TEST(WaveMapperConverter, DecodesAndMixesWithoutResamplingAt8kHz) {
  struct Case {
    std::string name;
    WAVEFORMATEX format;
    std::vector<std::uint8_t> in;
    std::vector<std::int16_t> out;
  };
  const Case cases[] = {
      {"a-law code words", Format(WAVE_FORMAT_ALAW, 1, 8000, 8), {0xD5, 0x55, 0xAA, 0x2A}, {8, -8, 32256, -32256}},
      {"u-law code words", Format(WAVE_FORMAT_MULAW, 1, 8000, 8), {0xFF, 0x7F, 0x80, 0x00}, {0, 0, 32124, -32124}},
      {"a-law stereo averaged", Format(WAVE_FORMAT_ALAW, 2, 8000, 8), {0xAA, 0xD5, 0xD5, 0x55}, {16132, 0}},
      {"8-bit unsigned", Pcm(1, 8000, 8), {0x80, 0xFF, 0x00, 0x81}, {0, 32512, -32768, 256}},
      {"8-bit stereo averaged", Pcm(2, 8000, 8), {0xFF, 0x00, 0xC0, 0xC0}, {-128, 16384}},
      {"16-bit stereo averaged", Pcm(2, 8000, 16), {0xE8, 0x03, 0xB8, 0x0B, 0xFF, 0x7F, 0xFF, 0x7F}, {2000, 32767}},
  };
  for (const Case& c : cases) {
    WaveConverter conv(c.format);
    EXPECT_FALSE(conv.Resamples()) << c.name;
    EXPECT_EQ(Convert(c.format, c.in), c.out) << c.name;
  }
}

// A sine of `hz` at half of full scale in the format, `seconds` long.
std::vector<std::uint8_t> Sine(const WAVEFORMATEX& f, double hz, double seconds) {
  // The frame count is the rate times the length, truncated: 1.5 s at 44100 Hz gives 66150 frames.
  // 8-bit samples are unsigned around 128 with a peak of about 63; 16-bit ones go low byte first.
  const auto frames = static_cast<std::size_t>(f.nSamplesPerSec * seconds);
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / f.nSamplesPerSec);
    for (int ch = 0; ch < f.nChannels; ++ch) {
      if (f.wBitsPerSample == 8) {
        b.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * v)));
      } else {
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(32767 * v)));
        b.push_back(static_cast<std::uint8_t>(s & 0xFF));
        b.push_back(static_cast<std::uint8_t>(s >> 8));
      }
    }
  }
  return b;
}

// Each rate, whether above or below 8 kHz, must come out as about 12000 samples for 1.5 s, with
// the 1 kHz tone still at 1 kHz and at the same level.
TEST(WaveMapperConverter, ResampledSineKeepsItsLengthPitchAndLevel) {
  const WAVEFORMATEX formats[] = {Pcm(2, 44100, 16), Pcm(1, 22050, 8), Pcm(1, 96000, 16), Pcm(2, 11025, 8)};
  constexpr double kSeconds = 1.5;
  for (const WAVEFORMATEX& f : formats) {
    SCOPED_TRACE(std::to_string(f.nSamplesPerSec) + " Hz, " + std::to_string(f.wBitsPerSample) + " bits, " +
                 std::to_string(f.nChannels) + " channels");
    const std::vector<std::int16_t> out = Convert(f, Sine(f, 1000, kSeconds));
    // The flush fetches the resampler's tail of some 20 samples.
    EXPECT_NEAR(static_cast<double>(out.size()), 8000 * kSeconds, 2);

    // Away from the resampler's edges: 1000 cycles a second cross zero 2000
    // times, and the level stays at half of full scale (RMS 0.354).
    const std::size_t from = 400, to = out.size() - 400;
    int crossings = 0;
    double power = 0;
    for (std::size_t i = from; i < to; ++i) {
      if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
      power += static_cast<double>(out[i]) * out[i];
    }
    // The counted span is measured at the output rate: 12000 samples less 400 at each end leave
    // 11200, which is 1.4 s and about 2800 crossings.
    const double seconds = static_cast<double>(to - from) / 8000;
    EXPECT_NEAR(crossings / seconds, 2000, 4);
    EXPECT_NEAR(std::sqrt(power / static_cast<double>(to - from)) / 32768, 0.354, 0.01);
  }
}

// Splits are checked against one Write of the whole input, byte by byte and with a single cut at
// every offset from 0 to the full length, so an empty first or second write is covered. At 44100
// Hz, 0.02 s of stereo 16-bit audio is 882 frames, or 3528 bytes.
TEST(WaveMapperConverter, AnySplitOfTheInputGivesTheSameOutput) {
  const WAVEFORMATEX formats[] = {Pcm(2, 44100, 16), Pcm(1, 22050, 8), Format(WAVE_FORMAT_MULAW, 2, 8000, 8),
                                  Pcm(2, 8000, 16)};
  for (const WAVEFORMATEX& f : formats) {
    SCOPED_TRACE(std::to_string(f.nSamplesPerSec) + " Hz, " + std::to_string(f.wFormatTag) + " tag");
    std::vector<std::uint8_t> in = Sine(f, 440, 0.02);
    // The u-law input is replaced by i * 37 byte values; 37 is odd, so the first 256 bytes pass
    // through every code word.
    if (f.wFormatTag == WAVE_FORMAT_MULAW)
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37);
    const std::vector<std::int16_t> whole = Convert(f, in, in.size());
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(Convert(f, in, 1), whole) << "byte by byte";
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
      WaveConverter c(f);
      std::vector<std::int16_t> out;
      c.Write(std::span(in).first(cut), out);
      c.Write(std::span(in).subspan(cut), out);
      c.Flush(out);
      ASSERT_EQ(out, whole) << "cut at byte " << cut;
    }
  }
}

// A stream ending in 3 bytes, less than one 4-byte stereo frame, is flushed. The next stream must
// then come out exactly as this one did, so the flush neither carried the cut frame over nor kept
// the resampler's history, and the cut bytes added nothing here.
TEST(WaveMapperConverter, FlushAndResetStartAFreshStream) {
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  const std::vector<std::uint8_t> in = Sine(f, 1000, 0.05);
  WaveConverter c(f);
  std::vector<std::int16_t> first, second;
  c.Write(in, first);
  c.Write(std::span(in).first(3), first);  // a cut frame that never gets its rest
  c.Flush(first);
  c.Write(in, second);
  c.Flush(second);
  EXPECT_EQ(second, first) << "the cut frame or the resampler's state leaked into the next stream";

  // Reset drops the held 0x11; the next two bytes then form one sample, low byte first, 0x3322,
  // with no flush needed.
  WaveConverter line(Pcm(1, 8000, 16));
  std::vector<std::int16_t> out;
  const std::uint8_t bytes[] = {0x11, 0x22, 0x33};
  line.Write(std::span(bytes).first(1), out);
  line.Reset();
  line.Write(std::span(bytes).subspan(1), out);
  EXPECT_EQ(out, std::vector<std::int16_t>{0x3322});
}

}  // namespace
