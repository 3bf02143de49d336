#include "audio/wave_format_check.h"

#include "audio/wave.h"

namespace audio {

MMRESULT CheckWaveFormat(const WAVEFORMATEX* format, DWORD /*openFlags*/) {
  if (!format) return MMSYSERR_INVALPARAM;
  const bool line = format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels == 1 &&
                    format->nSamplesPerSec == kLineSampleRate && format->wBitsPerSample == 16 &&
                    format->nBlockAlign == 2 && format->nAvgBytesPerSec == kLineBytesPerSecond;
  return line ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

}  // namespace audio
