// Takes a WAV file apart the way playback does, with the same multimedia
// file calls in the same order: descend to the RIFF "WAVE" chunk, into its
// "fmt " chunk, read the format, ascend, descend to "data", read it all and
// cut it into device-sized buffers.
//
// The fuzz target and the corpus replay test both run it, so whatever a
// fuzzer found stays covered by every build. It checks what the player
// relies on and aborts if the file calls ever break it: a chunk never
// reads short once descended into, the format block is always a whole
// record, and the buffers add up to the data.
#pragma once

#include <cstdint>

#include "audio/mmio.h"
#include "audio/wave_format.h"

namespace platform {

enum class WaveReadOutcome {
  kPlayable,
  kNotRiffWave,     // no RIFF chunk of form "WAVE"
  kNoFormat,        // no "fmt " chunk inside it
  kFormatTooSmall,  // smaller than the oldest format record
  kBadFormat,       // nBlockAlign 0, or extra format bytes past the chunk
  kAscendFailed,
  kNoData,  // no "data" chunk after the format
  kEmptyData,
};

const char* WaveReadOutcomeName(WaveReadOutcome outcome);

struct WaveReading {
  WaveReadOutcome outcome = WaveReadOutcome::kNotRiffWave;
  MMRESULT error = MMSYSERR_NOERROR;  // of the call that failed
  WAVEFORMATEX format{};              // zero past the end of a short "fmt " chunk
  DWORD formatSize = 0;
  DWORD dataSize = 0;
  DWORD bufferSize = 0;
  DWORD bufferCount = 0;
  std::uint32_t dataHash = 0;  // of the bytes as the buffers carry them
};

// Leaves the handle open; the caller closes it.
WaveReading ReadWaveForPlayback(HMMIO mmio);

}  // namespace platform
