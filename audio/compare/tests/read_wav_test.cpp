/*
 * Tests ReadWav on files written into a temporary TestFolder. It checks every accepted encoding
 * with its decoded samples, rate and clip level, then a symbolic link. A table of refused inputs
 * is matched on part of each one-line message. The last test builds a sparse file whose size
 * claims more than two hours, so the length limit is reached without writing the audio.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "audio/compare/audio_compare.h"
#include "audio/compare/tests/test_signals.h"
#include "audio/g711.h"
#include "audio/tests/test_folder.h"

namespace {

using test_signals::WavBytes;

// WAVE format tags for A-law and mu-law, passed to WavBytes as the tag.
constexpr WORD kAlaw = 6, kMulaw = 7;

// Builds a byte string from ints. Values above 127 wrap when converted to char, which keeps the
// byte pattern.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

// One accepted file with the rate, decoded samples and clip level ReadWav must return.
struct Good {
  const char* name;
  std::string file;
  int rate;
  std::vector<float> samples;
  float clipLevel;
};

TEST(ReadWav, TakesEveryFormatTheBenchPlays) {
  const float alawFirst = audio::AlawToLinear(0x55) / 32768.0f, mulawFirst = audio::MulawToLinear(0x10) / 32768.0f;
  // 16-bit mono: little-endian 00 40 is 16384 → 0.5, and 00 80 is -32768 → -1.0. Stereo means:
  // (8192+16384)/2 = 12288 → 0.375, and (-16384+0)/2 → -0.25. 8-bit unsigned centres on 0x80: 0xc0
  // is +64/128 = 0.5, and 0x00 is -1.0.
  const Good cases[] = {
      {"16-bit mono", WavBytes(1, 1, 8000, 16, Bytes({0x00, 0x40, 0x00, 0x80})), 8000, {0.5f, -1.0f}, 32767 / 32768.0f},
      // Stereo is mixed: the two channels' mean.
      {"16-bit stereo",
       WavBytes(1, 2, 16000, 16, Bytes({0x00, 0x40, 0x00, 0x20, 0x00, 0xc0, 0x00, 0x00})),
       16000,
       {0.375f, -0.25f},
       32767 / 32768.0f},
      {"8-bit unsigned", WavBytes(1, 1, 11025, 8, Bytes({0x80, 0xc0, 0x00})), 11025, {0.0f, 0.5f, -1.0f}, 127 / 128.0f},
      {"A-law", WavBytes(kAlaw, 1, 8000, 8, Bytes({0x55})), 8000, {alawFirst}, 32256 / 32768.0f},
      {"mu-law", WavBytes(kMulaw, 1, 8000, 8, Bytes({0x10})), 8000, {mulawFirst}, 32124 / 32768.0f},
      // Chunks the reader does not know are stepped over, odd sizes padded.
      {"list chunk first",
       riff::Wave(riff::Chunk("LIST", "abc") + riff::Fmt(riff::Pcm(1, 8000, 16), 16) +
                  riff::Chunk("data", Bytes({0x00, 0x40}))),
       8000,
       {0.5f},
       32767 / 32768.0f},
  };
  // One folder serves all cases, and each case writes good.wav again.
  const TestFolder folder;
  for (const Good& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto signal = audio::compare::ReadWav(folder.Write("good.wav", c.file), error);
    ASSERT_TRUE(signal) << error;
    EXPECT_EQ(signal->rate, c.rate);
    // Compared exactly, since each expected value is computed by the same division by 32768 that
    // gives the read sample.
    EXPECT_EQ(signal->samples, c.samples);
    EXPECT_FLOAT_EQ(signal->clipLevel, c.clipLevel);
  }
}

TEST(ReadWav, FollowsASymbolicLinkToAReference) {
  const TestFolder folder;
  const std::string target = folder.Write("target.wav", WavBytes(1, 1, 8000, 16, Bytes({0x00, 0x40})));
  // A link to a regular file must be followed, while the table below refuses FIFOs and directories
  // as not regular files.
  std::filesystem::create_symlink(target, folder.Path("link.wav"));
  std::string error;
  EXPECT_TRUE(audio::compare::ReadWav(folder.Path("link.wav"), error)) << error;
}

TEST(ReadWav, RefusesWhatItCannotJudgeWithAReason) {
  const TestFolder folder;
  // The FIFO must be created for the test to go on.
  ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.Path("dir"));
  // A 16-byte format chunk for 8 kHz mono 16-bit PCM, reused by the cases built from riff parts.
  const std::string fmt = riff::Fmt(riff::Pcm(1, 8000, 16), 16);
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } cases[] = {
      // A FIFO with no writer would block a plain open for good.
      {"fifo", folder.Path("fifo"), "not a regular file"},
      {"directory", folder.Path("dir"), "not a regular file"},
      {"missing", folder.Path("none.wav"), "cannot open"},
      {"not a WAV", folder.Write("text.wav", "hello, this is text"), "not a WAV file"},
      {"empty", folder.Write("empty.wav", ""), "not a WAV file"},
      {"data claims more than the file",
       folder.Write("cut.wav", riff::Wave(fmt) + riff::LyingChunk("data", 1000, Bytes({1, 2, 3, 4}))),
       "data chunk claims 1000 bytes, the file holds 4"},
      {"no data", folder.Write("nodata.wav", riff::Wave(fmt)), "no data chunk"},
      {"no format", folder.Write("nofmt.wav", riff::Wave(riff::Chunk("data", "ab"))), "no format chunk"},
      {"24-bit", folder.Write("24.wav", WavBytes(1, 1, 8000, 24, "abc")), "24-bit PCM is not taken"},
      {"float", folder.Write("float.wav", WavBytes(3, 1, 8000, 32, "abcd")), "format tag 3"},
      {"rate 0", folder.Write("rate.wav", WavBytes(1, 1, 0, 16, "ab")), "rate 0 Hz"},
      {"no channels", folder.Write("ch.wav", WavBytes(1, 0, 8000, 16, "ab")), "0 channels"},
  };
  // Each message must contain its reason and hold no newline. The tool prints such messages after
  // a file name on one line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(audio::compare::ReadWav(c.path, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(ReadWav, RefusesMoreThanTwoHoursBeforeReadingIt) {
  // A sparse file: its size says two hours and a second of 8 kHz audio,
  // without the disk holding them.
  const TestFolder folder;
  // (7200 + 1) s * 8000 samples/s * 2 bytes = 115,216,000 bytes, which fits the 32-bit chunk size.
  constexpr std::uint32_t kBytes = (2 * 3600 + 1) * 8000 * 2;
  const std::string path = folder.Write(
      "long.wav", riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16), 16)) + riff::LyingChunk("data", kBytes, ""));
  // Extends the file by kBytes so the data chunk's claim matches the file size, leaving length as
  // the only thing to refuse.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) + kBytes);
  std::string error;
  EXPECT_FALSE(audio::compare::ReadWav(path, error));
  // The message must match exactly.
  EXPECT_EQ(error, "longer than two hours");
}

}  // namespace
