// Which source formats a line's wave output can play. The line itself only
// carries 8 kHz 16-bit mono PCM; opened with WAVE_MAPPED the device converts
// the common WAV formats into it (see wave_converter.h), otherwise the line's
// own format is the only one it takes.
#pragma once

#include "audio/mmresult.h"
#include "audio/wave_format.h"

namespace audio {

constexpr DWORD kLineSampleRate = 8000;

// 8 kHz, 16-bit, mono PCM.
WAVEFORMATEX LineWaveFormat();

bool IsLineWaveFormat(const WAVEFORMATEX& format);

// What a waveOutOpen format query on a line's device answers: 0 when the
// format can be played, WAVERR_BADFORMAT when it cannot (corrupt blocks
// included, so nothing downstream divides by a zero block size), and
// MMSYSERR_INVALPARAM without a format.
MMRESULT QueryLineFormat(const WAVEFORMATEX* format, bool mapped);

}  // namespace audio
