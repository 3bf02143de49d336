/*
 * Walks an open handle through the playback sequence and fills a WaveReading as it goes. A
 * malformed file ends the walk early with an outcome and, where a file call failed, its MMRESULT.
 * A broken guarantee of the file calls instead aborts the process through Require.
 */
#include "audio/fuzz/wave_reading.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The target buffer size before it is rounded up to a whole number of sample blocks.
constexpr DWORD kPlaybackBufferBytes = 4096;

// Aborting makes a fuzzer record the input as a crash, instead of the walk going on with a broken
// assumption.
void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "wave reading broke its promise: %s\n", what);
    std::abort();
  }
}

// Each byte is folded in by xor and then a multiply, so the result depends on byte order as well
// as content, and splitting the same bytes differently gives the same hash.
std::uint32_t Hash(std::uint32_t hash, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  return hash;
}

}  // namespace

const char* WaveReadOutcomeName(WaveReadOutcome outcome) {
  switch (outcome) {
    case WaveReadOutcome::kPlayable:
      return "playable";
    case WaveReadOutcome::kNotRiffWave:
      return "not a RIFF WAVE file";
    case WaveReadOutcome::kNoFormat:
      return "no fmt chunk";
    case WaveReadOutcome::kFormatTooSmall:
      return "fmt chunk too small";
    case WaveReadOutcome::kBadFormat:
      return "unusable format";
    case WaveReadOutcome::kAscendFailed:
      return "cannot ascend from fmt";
    case WaveReadOutcome::kNoData:
      return "no data chunk";
    case WaveReadOutcome::kEmptyData:
      return "empty data chunk";
  }
  // Only reached by a value outside the listed enumerators, for example one cast from an integer.
  return "?";
}

WaveReading ReadWaveForPlayback(HMMIO mmio) {
  WaveReading r;
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  // No parent is given, so the search starts from the current position and runs to the end of the
  // file.
  if ((r.error = mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF)) != MMSYSERR_NOERROR) {
    r.outcome = WaveReadOutcome::kNotRiffWave;
    return r;
  }

  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  // Passing riff as parent keeps the search inside the RIFF data. The position is already past the
  // "WAVE" type, where the children start.
  if ((r.error = mmioDescend(mmio, &fmt, &riff, MMIO_FINDCHUNK)) != MMSYSERR_NOERROR) {
    r.outcome = WaveReadOutcome::kNoFormat;
    return r;
  }
  r.formatSize = fmt.cksize;
  // Both sides are widened to 64 bits, so a large offset plus size cannot wrap.
  Require(fmt.dwDataOffset + static_cast<std::int64_t>(fmt.cksize) <=
              riff.dwDataOffset + static_cast<std::int64_t>(riff.cksize),
          "fmt chunk inside its RIFF chunk");
  if (fmt.cksize < sizeof(WAVEFORMAT)) {
    r.outcome = WaveReadOutcome::kFormatTooSmall;
    return r;
  }
  // Never smaller than the whole record: a 14- or 16-byte chunk leaves the
  // later fields zero instead of reading past the block.
  std::vector<char> block(std::max<std::size_t>(fmt.cksize, sizeof(WAVEFORMATEX)), 0);
  Require(mmioRead(mmio, block.data(), static_cast<LONG>(fmt.cksize)) == static_cast<LONG>(fmt.cksize),
          "a descended fmt chunk reads whole");
  std::memcpy(&r.format, block.data(), sizeof r.format);
  // The format block goes to the device with cbSize extra bytes after the
  // record; they must be in the chunk, and the buffer rounding divides by
  // nBlockAlign.
  if (r.format.nBlockAlign == 0 ||
      (fmt.cksize >= sizeof(WAVEFORMATEX) && r.format.cbSize > fmt.cksize - sizeof(WAVEFORMATEX))) {
    r.outcome = WaveReadOutcome::kBadFormat;
    return r;
  }

  // Moves past the fmt chunk and its pad byte. The data search below starts from here, so a "data"
  // chunk placed before "fmt " is not found.
  if ((r.error = mmioAscend(mmio, &fmt, 0)) != MMSYSERR_NOERROR) {
    r.outcome = WaveReadOutcome::kAscendFailed;
    return r;
  }
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if ((r.error = mmioDescend(mmio, &data, &riff, MMIO_FINDCHUNK)) != MMSYSERR_NOERROR) {
    r.outcome = WaveReadOutcome::kNoData;
    return r;
  }
  r.dataSize = data.cksize;
  if (data.cksize == 0) {
    r.outcome = WaveReadOutcome::kEmptyData;
    return r;
  }
  // Bounded by the file: the descent refuses a size that runs past it.
  std::vector<char> samples(data.cksize);
  Require(mmioRead(mmio, samples.data(), static_cast<LONG>(data.cksize)) == static_cast<LONG>(data.cksize),
          "a descended data chunk reads whole");

  const DWORD align = r.format.nBlockAlign;
  // Rounds 4096 up to a multiple of the block alignment. With align 3, 4098 % 3 is 0, giving 4098.
  // With align 4, 4099 - 3 gives 4096.
  r.bufferSize = kPlaybackBufferBytes + align - 1;
  r.bufferSize -= r.bufferSize % align;
  // Ceiling division. Example: 10000 data bytes in 4096-byte buffers gives 2 + 1 = 3 buffers.
  r.bufferCount = r.dataSize / r.bufferSize + (r.dataSize % r.bufferSize ? 1 : 0);

  std::vector<char> buffer(r.bufferSize);
  DWORD offset = 0;
  std::uint64_t carried = 0;
  r.dataHash = 2166136261u;
  for (DWORD i = 0; i < r.bufferCount; ++i) {
    DWORD length = r.bufferSize;
    // Widened so offset plus bufferSize cannot wrap a DWORD. A chunk that ends exactly on a buffer
    // boundary takes the else branch with a full-length last buffer.
    if (offset + static_cast<std::uint64_t>(r.bufferSize) < r.dataSize) {
      std::memcpy(buffer.data(), samples.data() + offset, r.bufferSize);
      offset += r.bufferSize;
    } else {
      length = r.dataSize - offset;
      // Holds because this branch is only taken when offset + bufferSize >= dataSize.
      Require(length <= r.bufferSize, "the last buffer fits");
      std::memcpy(buffer.data(), samples.data() + offset, length);
      offset = 0;
    }
    r.dataHash = Hash(r.dataHash, buffer.data(), length);
    carried += length;
  }
  Require(carried == r.dataSize, "the buffers carry the data exactly once");
  r.outcome = WaveReadOutcome::kPlayable;
  return r;
}

}  // namespace platform
