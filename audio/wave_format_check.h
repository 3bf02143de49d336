// Which formats a device opens with. Output opened with WAVE_MAPPED, or
// through WAVE_MAPPER itself, plays whatever the mapper converts into the
// line format; input records the line format only, since nothing asks a
// line for anything else.
#pragma once

#include "audio/mmresult.h"
#include "audio/wave_format.h"
#include "audio/wave_mapper.h"
#include "platform/os/windef.h"

namespace audio {

constexpr DWORD kLineBytesPerSecond = kLineSampleRate * 2;

// Reads no further than wBitsPerSample: a file's 16-byte format chunk has no cbSize.
MMRESULT CheckWaveFormat(const WAVEFORMATEX* format, bool mapped);

}  // namespace audio
