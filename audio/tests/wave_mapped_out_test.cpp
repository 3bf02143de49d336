// Output opened with WAVE_MAPPED plays other formats into the line: each
// buffer takes its own duration in its own format, and the far end hears the
// same length of audio at the line's rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/g711.h"
#include "audio/wave_constants.h"
#include "audio/wave_mapper.h"
#include "riff_builder.h"
#include "wave_fixture.h"

namespace {

using riff::Format;
using riff::Pcm;

// The G.711 code whose linear value is nearest, so a test can write companded files.
std::uint8_t Encode(WORD tag, std::int16_t linear) {
  int best = 0;
  for (int code = 1; code < 256; ++code) {
    const auto decode = [&](int c) {
      return tag == WAVE_FORMAT_ALAW ? audio::AlawToLinear(static_cast<std::uint8_t>(c))
                                     : audio::MulawToLinear(static_cast<std::uint8_t>(c));
    };
    if (std::abs(decode(code) - linear) < std::abs(decode(best) - linear)) best = code;
  }
  return static_cast<std::uint8_t>(best);
}

// A 1 kHz sine at half of full scale on every channel.
std::vector<char> Sine(const WAVEFORMATEX& f, double seconds) {
  const auto frames = static_cast<std::size_t>(f.nSamplesPerSec * seconds);
  std::vector<char> b;
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / f.nSamplesPerSec);
    const auto s = static_cast<std::int16_t>(std::lround(32767 * v));
    for (int ch = 0; ch < f.nChannels; ++ch) {
      if (f.wFormatTag != WAVE_FORMAT_PCM) {
        b.push_back(static_cast<char>(Encode(f.wFormatTag, s)));
      } else if (f.wBitsPerSample == 8) {
        b.push_back(static_cast<char>(std::lround(128 + 127 * v)));
      } else {
        b.push_back(static_cast<char>(s & 0xFF));
        b.push_back(static_cast<char>((s >> 8) & 0xFF));
      }
    }
  }
  return b;
}

// Buffers cut from a file's data as the player cuts them: 4096 bytes rounded
// up to whole frames, the last one shorter.
std::vector<std::unique_ptr<Buffer>> Cut(const std::vector<char>& data, WORD blockAlign) {
  const std::size_t size = (4096 + blockAlign - 1) / blockAlign * blockAlign;
  std::vector<std::unique_ptr<Buffer>> buffers;
  for (std::size_t at = 0; at < data.size(); at += size) {
    const std::size_t n = std::min(size, data.size() - at);
    buffers.push_back(std::make_unique<Buffer>(n));
    std::memcpy(buffers.back()->data.data(), data.data() + at, n);
  }
  return buffers;
}

std::vector<std::int16_t> AsSamples(const std::vector<char>& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Zero crossings a second, counted away from the edges of the sound.
double CrossingsPerSecond(const std::vector<std::int16_t>& s) {
  const std::size_t from = 400, to = s.size() - 400;
  int crossings = 0;
  for (std::size_t i = from; i < to; ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  return crossings / (static_cast<double>(to - from) / 8000);
}

class WaveMappedOut : public WaveTest {
 protected:
  HWAVEOUT Open(const WAVEFORMATEX* f, DWORD flags = WAVE_MAPPED) {
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, outId, f, 0, 0, flags), MMSYSERR_NOERROR);
    return h;
  }
  void Queue(HWAVEOUT h, Buffer& b) {
    ASSERT_EQ(waveOutPrepareHeader(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  void Finish(HWAVEOUT h, std::vector<std::unique_ptr<Buffer>>& buffers) {
    EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    for (auto& b : buffers) EXPECT_EQ(waveOutUnprepareHeader(h, &b->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }
  // Plays every buffer a millisecond at a time; gives the moment each was
  // done and what had been heard when the last one was.
  std::vector<long> Play(HWAVEOUT h, std::vector<std::unique_ptr<Buffer>>& buffers, long limitMs,
                         std::vector<std::int16_t>& heard) {
    for (auto& b : buffers) Queue(h, *b);
    std::vector<long> doneAt;
    for (long ms = 1; ms <= limitMs && doneAt.size() < buffers.size(); ++ms) {
      Advance(1);
      while (doneAt.size() < buffers.size() && (buffers[doneAt.size()]->Flags() & WHDR_DONE)) doneAt.push_back(ms);
    }
    heard = sink->Heard();
    return doneAt;
  }
};

TEST_F(WaveMappedOut, EachFormatPlaysForItsOwnDurationAndSoundsTheSame) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
  };
  const Case cases[] = {
      {"16-bit mono 8 kHz", Pcm(1, 8000, 16)},
      {"8-bit mono 8 kHz", Pcm(1, 8000, 8)},
      {"16-bit stereo 44.1 kHz", Pcm(2, 44100, 16)},
      {"16-bit mono 22.05 kHz", Pcm(1, 22050, 16)},
      {"16-bit mono 48 kHz", Pcm(1, 48000, 16)},
      {"a-law mono 8 kHz", Format(WAVE_FORMAT_ALAW, 1, 8000, 8)},
      {"u-law mono 8 kHz", Format(WAVE_FORMAT_MULAW, 1, 8000, 8)},
      {"8-bit stereo 11.025 kHz", Pcm(2, 11025, 8)},
  };
  constexpr double kSeconds = 1.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->heard.clear();
    const std::vector<char> data = Sine(c.format, kSeconds);
    auto buffers = Cut(data, c.format.nBlockAlign);
    HWAVEOUT h = Open(&c.format);
    std::vector<std::int16_t> heard;
    const std::vector<long> doneAt = Play(h, buffers, 3000, heard);
    ASSERT_EQ(doneAt.size(), buffers.size());

    // Each buffer is done when the source audio up to its end has played.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
      bytes += buffers[i]->data.size();
      const double due = 1000.0 * static_cast<double>(bytes) / c.format.nAvgBytesPerSec;
      EXPECT_NEAR(static_cast<double>(doneAt[i]), due, 1.0) << "buffer " << i;
    }

    // By the time the last buffer is done the far end has heard it all:
    // the same length in time, the resampler's tail of some 20 samples included.
    EXPECT_NEAR(static_cast<double>(heard.size()), 8000 * kSeconds, 2);
    EXPECT_NEAR(CrossingsPerSecond(heard), 2000, 4);
    if (audio::IsLineWaveFormat(c.format)) {
      EXPECT_EQ(heard, AsSamples(data)) << "the line format is not passed untouched";
    }
    Finish(h, buffers);
  }
}

TEST_F(WaveMappedOut, RefusesAtTheQueryWhatItWouldRefuseToOpen) {
  // A format block as a file's "fmt " chunk holds it, in memory of its own size.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
  };
  const auto block = [](WAVEFORMATEX f, std::size_t size = sizeof(WAVEFORMATEX)) {
    std::vector<std::uint8_t> b(std::max(size, sizeof f));
    std::memcpy(b.data(), &f, sizeof f);
    b.resize(size);
    return b;
  };
  const auto edited = [](WAVEFORMATEX f, auto edit) {
    edit(f);
    return f;
  };
  // Extensible: 22 more bytes, the last 16 naming the sample format.
  WAVEFORMATEX ext = Format(0xFFFE, 2, 44100, 16);
  ext.cbSize = 22;
  std::vector<std::uint8_t> unknownSubformat = block(ext, 40);
  for (std::size_t i = 24; i < 40; ++i) unknownSubformat[i] = static_cast<std::uint8_t>(0xA0 + i);

  const Case cases[] = {
      {"MS ADPCM", block(Format(2, 1, 8000, 4))},
      {"extensible, unknown subformat", unknownSubformat},
      {"extensible, cbSize claims more than the block holds", block(ext)},
      {"block align 0", block(edited(Pcm(1, 8000, 16), [](auto& f) { f.nBlockAlign = 0; }))},
      {"no channels", block(Pcm(0, 8000, 16))},
      {"rate 0", block(Pcm(1, 0, 16))},
      {"12-bit PCM", block(edited(Pcm(1, 8000, 16), [](auto& f) { f.wBitsPerSample = 12; }))},
  };
  for (const Case& c : cases) {
    // Heap memory of exactly the block's size, so a read beyond it shows under the sanitizer.
    auto exact = std::make_unique<std::uint8_t[]>(c.block.size());
    std::memcpy(exact.get(), c.block.data(), c.block.size());
    const auto* f = reinterpret_cast<const WAVEFORMATEX*>(exact.get());
    EXPECT_EQ(waveOutOpen(nullptr, outId, f, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), WAVERR_BADFORMAT) << c.name;
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, outId, f, 0, 0, WAVE_MAPPED), WAVERR_BADFORMAT) << c.name;
    EXPECT_EQ(h, 0u) << c.name;
  }

  // Without WAVE_MAPPED only the line format opens; the mapper device itself maps.
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  EXPECT_EQ(waveOutOpen(nullptr, outId, &cd, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  HWAVEOUT h = 0;
  EXPECT_EQ(waveOutOpen(&h, outId, &cd, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &cd, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &cd, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Most files' format chunk is 16 bytes: the open must not read a cbSize
// that is not there (the sanitizer build shows it).
TEST_F(WaveMappedOut, PlaysFromASixteenByteFormatChunk) {
  const WAVEFORMATEX cd = Pcm(2, 44100, 16);
  auto chunk = std::make_unique<std::uint8_t[]>(sizeof(PCMWAVEFORMAT));
  std::memcpy(chunk.get(), &cd, sizeof(PCMWAVEFORMAT));
  const auto* f = reinterpret_cast<const WAVEFORMATEX*>(chunk.get());
  ASSERT_EQ(waveOutOpen(nullptr, outId, f, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);
  HWAVEOUT h = Open(f);
  auto buffers = Cut(Sine(cd, 0.1), cd.nBlockAlign);
  std::vector<std::int16_t> heard;
  EXPECT_EQ(Play(h, buffers, 200, heard).size(), buffers.size());
  EXPECT_NEAR(static_cast<double>(heard.size()), 800, 2);
  Finish(h, buffers);
}

// After a reset the device starts clean: nothing half-converted from before
// leaks into what plays next.
TEST_F(WaveMappedOut, ResetForgetsWhatWasHalfConverted) {
  struct Case {
    const char* name;
    WAVEFORMATEX format;
    std::size_t cutBytes;  // the first buffer ends inside a frame
  };
  const Case cases[] = {
      {"line format", Pcm(1, 8000, 16), 801},
      {"16-bit stereo 44.1 kHz", Pcm(2, 44100, 16), 4001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink->heard.clear();
    const std::vector<char> data = Sine(c.format, 0.2);
    auto fresh = Cut(data, c.format.nBlockAlign);
    HWAVEOUT h = Open(&c.format);
    std::vector<std::int16_t> expected;
    Play(h, fresh, 400, expected);
    Finish(h, fresh);

    // Stopped 30 ms into the second buffer, with a cut frame and the
    // resampler's history inside the device.
    sink->heard.clear();
    h = Open(&c.format);
    Buffer first(c.cutBytes), second(8000);
    std::memcpy(first.data.data(), data.data() + 100, first.data.size());
    std::memcpy(second.data.data(), data.data() + 100 + first.data.size(), second.data.size());
    Queue(h, first);
    Queue(h, second);
    Advance(static_cast<int>(1000 * c.cutBytes / c.format.nAvgBytesPerSec) + 30);
    ASSERT_TRUE(first.Flags() & WHDR_DONE);
    ASSERT_FALSE(second.Flags() & WHDR_DONE);
    EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    for (Buffer* b : {&first, &second}) waveOutUnprepareHeader(h, &b->header, sizeof(WAVEHDR));
    const std::size_t before = sink->Heard().size();

    auto again = Cut(data, c.format.nBlockAlign);
    std::vector<std::int16_t> heard;
    Play(h, again, 400, heard);
    EXPECT_EQ(std::vector<std::int16_t>(heard.begin() + static_cast<std::ptrdiff_t>(before), heard.end()), expected);
    Finish(h, again);
  }
}

}  // namespace
