// Which formats a device opens with. Devices speak only the line format;
// conversion for WAVE_MAPPED opens is to plug in here, so that what a
// device is handed is always the line format.
#pragma once

#include "audio/mmresult.h"
#include "audio/wave_format.h"
#include "platform/os/windef.h"

namespace audio {

constexpr DWORD kLineSampleRate = 8000;
constexpr DWORD kLineBytesPerSecond = 16000;

MMRESULT CheckWaveFormat(const WAVEFORMATEX* format, DWORD openFlags);

}  // namespace audio
