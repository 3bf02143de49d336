/*
 * Tests ReadWaveForPlayback, which reads a RIFF WAVE file from an mmio handle. It returns a
 * WaveReading with an outcome, the mmio error where reading stopped, the format record, the data
 * size, the buffer size and count for playing it, and a hash of the data. Files come from the riff
 * builders or a corpus directory. Each is read by ReadPath from disk or by ReadMemory from a copy
 * in memory, and the two routes must agree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "audio/fuzz/wave_reading.h"
#include "riff_builder.h"
#include "test_folder.h"

using namespace riff;
using platform::ReadWaveForPlayback;
using platform::WaveReading;
using platform::WaveReadOutcome;

namespace {

// A failed open gives a default WaveReading instead of reading a null handle, and the result of
// the close is checked.
WaveReading ReadPath(const std::string& path) {
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  if (h == 0) return {};
  WaveReading r = ReadWaveForPlayback(h);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  return r;
}

// Reads through FOURCC_MEM over the string's own bytes. The string is taken by value, so its
// buffer lives until the handle is closed inside this function.
WaveReading ReadMemory(std::string bytes) {
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = bytes.data();
  info.cchBuffer = static_cast<LONG>(bytes.size());
  HMMIO h = mmioOpen(nullptr, &info, MMIO_READ);
  WaveReading r = ReadWaveForPlayback(h);
  mmioClose(h, 0);
  return r;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each of these helpers changes one field of a well-formed 16-bit mono 8 kHz record.
WAVEFORMATEX WithBlockAlign(WORD align) {
  WAVEFORMATEX f = Pcm(1, 8000, 16);
  f.nBlockAlign = align;
  return f;
}

WAVEFORMATEX WithExtra(WORD cbSize) {
  WAVEFORMATEX f = Pcm(1, 8000, 16);
  f.cbSize = cbSize;
  return f;
}

}  // namespace

// Each case breaks one stage, and the outcome names the first stage that failed. The error is the
// mmio code found there, or 0 where the chunks were found but the record in them is wrong. In "fmt
// past the RIFF", the RIFF size of 4 + 8 + 4 covers "WAVE", the fmt header and only 4 bytes of its
// body.
TEST(WaveReading, BadFilesAreRefusedAtTheirFirstFault) {
  const std::string fmt = Fmt(Pcm(1, 8000, 16));
  const std::string data = Chunk("data", "abcd");
  struct Case {
    const char* name;
    std::string bytes;
    WaveReadOutcome outcome;
    MMRESULT error;
  } cases[] = {
      {"empty file", "", WaveReadOutcome::kNotRiffWave, MMIOERR_CHUNKNOTFOUND},
      {"truncated header", "RIFF\x24\0", WaveReadOutcome::kNotRiffWave, MMIOERR_CHUNKNOTFOUND},
      {"other form", Chunk("RIFF", "AVI " + fmt + data), WaveReadOutcome::kNotRiffWave, MMIOERR_CHUNKNOTFOUND},
      {"RIFF past the end", LyingChunk("RIFF", 1000, "WAVE" + fmt + data), WaveReadOutcome::kNotRiffWave,
       MMIOERR_INVALIDFILE},
      {"RIFF without its form", LyingChunk("RIFF", 2, "WA"), WaveReadOutcome::kNotRiffWave, MMIOERR_CHUNKNOTFOUND},
      {"no fmt", Wave(data), WaveReadOutcome::kNoFormat, MMIOERR_CHUNKNOTFOUND},
      {"fmt past the RIFF", LyingChunk("RIFF", 4 + 8 + 4, "WAVE" + fmt), WaveReadOutcome::kNoFormat,
       MMIOERR_INVALIDFILE},
      {"fmt smaller than the record", Wave(Chunk("fmt ", "\1\0") + data), WaveReadOutcome::kFormatTooSmall, 0},
      {"nBlockAlign 0", Wave(Fmt(WithBlockAlign(0)) + data), WaveReadOutcome::kBadFormat, 0},
      {"extra bytes past fmt", Wave(Fmt(WithExtra(2)) + data), WaveReadOutcome::kBadFormat, 0},
      {"no data", Wave(fmt), WaveReadOutcome::kNoData, MMIOERR_CHUNKNOTFOUND},
      {"data past the end", Wave(fmt + LyingChunk("data", 0xFFFFFFF0, "abcd")), WaveReadOutcome::kNoData,
       MMIOERR_INVALIDFILE},
      {"data after the RIFF", Wave(fmt) + data, WaveReadOutcome::kNoData, MMIOERR_CHUNKNOTFOUND},
      {"empty data", Wave(fmt + Chunk("data", "")), WaveReadOutcome::kEmptyData, 0},
  };
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveReading r = ReadPath(folder.Write("bad.wav", c.bytes));
    EXPECT_EQ(r.outcome, c.outcome) << platform::WaveReadOutcomeName(r.outcome);
    EXPECT_EQ(r.error, c.error);
  }
}

// Buffers are 4096 bytes rounded up to whole blocks, and there are as many as cover the data. 4097
// bytes need two buffers of 4096, while a block of 3 rounds the size up to 4098, so 4098 bytes fit
// in one. Format records of 16 and 14 bytes are still playable, with cbSize read as 0.
TEST(WaveReading, FormatAndBufferSizesOfPlayableFiles) {
  struct Case {
    const char* name;
    std::string fmt;
    std::size_t dataBytes;
    DWORD bufferSize;
    DWORD bufferCount;
  } cases[] = {
      {"exactly one buffer", Fmt(Pcm(1, 8000, 16)), 4096, 4096, 1},
      {"one byte more", Fmt(Pcm(1, 8000, 16)), 4097, 4096, 2},
      {"block of 3 rounds up", Fmt(WithBlockAlign(3)), 4098, 4098, 1},
      {"16-byte format record", Fmt(Pcm(2, 44100, 16), sizeof(PCMWAVEFORMAT)), 10, 4096, 1},
      {"14-byte format record", Fmt(Pcm(1, 8000, 8), sizeof(WAVEFORMAT)), 1, 4096, 1},
  };
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string samples(c.dataBytes, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7);
    const std::string bytes = Wave(c.fmt + Chunk("data", samples));
    WaveReading r = ReadPath(folder.Write("ok.wav", bytes));
    ASSERT_EQ(r.outcome, WaveReadOutcome::kPlayable) << platform::WaveReadOutcomeName(r.outcome);
    EXPECT_EQ(r.dataSize, c.dataBytes);
    EXPECT_EQ(r.bufferSize, c.bufferSize);
    EXPECT_EQ(r.bufferCount, c.bufferCount);
    EXPECT_EQ(r.format.cbSize, 0);  // zero where the chunk had no field
    EXPECT_EQ(r.dataHash, ReadMemory(bytes).dataHash);
  }
  // The 16-byte record still gives its own fields.
  WaveReading stereo = ReadMemory(Wave(Fmt(Pcm(2, 44100, 16), 16) + Chunk("data", "ab")));
  EXPECT_EQ(stereo.format.nChannels, 2);
  EXPECT_EQ(stereo.format.wBitsPerSample, 16);
  EXPECT_EQ(stereo.format.nBlockAlign, 4);
}

// Every input the fuzzer kept, and the hand-made bad files, read the same
// from a file as from memory, and never break the reader's promises (a
// broken one aborts this program).
TEST(WaveReading, CorpusReplaysTheSameFromFileAndMemory) {
  // File names whose outcome is pinned. Each must be present in the corpus, and the corpus must
  // hold at least one file besides them.
  const std::map<std::string, WaveReadOutcome> handMade = {
      {"bad-truncated-header", WaveReadOutcome::kNotRiffWave},
      {"bad-chunk-past-end", WaveReadOutcome::kNoData},
      {"bad-block-align-zero", WaveReadOutcome::kBadFormat},
      {"bad-fmt-too-small", WaveReadOutcome::kFormatTooSmall},
      {"good-pcm-8k", WaveReadOutcome::kPlayable},
  };
  std::size_t replayed = 0, found = 0;
  // Every file is read twice, by path and from its bytes in memory, and outcome, error and data
  // hash must match.
  for (const auto& entry : std::filesystem::directory_iterator(TELMORA_WAVE_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    WaveReading fromFile = ReadPath(entry.path().string());
    WaveReading fromMemory = ReadMemory(Slurp(entry.path()));
    EXPECT_EQ(fromFile.outcome, fromMemory.outcome);
    EXPECT_EQ(fromFile.error, fromMemory.error);
    EXPECT_EQ(fromFile.dataHash, fromMemory.dataHash);
    auto expected = handMade.find(entry.path().filename().string());
    if (expected != handMade.end()) {
      ++found;
      EXPECT_EQ(fromFile.outcome, expected->second) << platform::WaveReadOutcomeName(fromFile.outcome);
    }
    ++replayed;
  }
  EXPECT_EQ(found, handMade.size());
  EXPECT_GT(replayed, handMade.size());
}
