#include "audio/wave_mapper.h"

#include <cstdint>

#include "audio/wave_constants.h"

namespace audio {

namespace {

// Below 1 kHz nothing is speech any more, and above 192 kHz no WAV file a
// person would play exists; both bounds keep the resampling ratio sane.
constexpr DWORD kMinMappedRate = 1000;
constexpr DWORD kMaxMappedRate = 192000;

bool BitsFitTag(WORD tag, WORD bits) {
  switch (tag) {
    case WAVE_FORMAT_PCM:
      return bits == 8 || bits == 16;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      return bits == 8;
    default:
      return false;
  }
}

// The block's own arithmetic has to hold: a file that lies about its frame
// size or byte rate would otherwise be cut into frames wrongly.
bool IsConsistent(const WAVEFORMATEX& f) {
  if (f.nChannels == 0 || f.nChannels > 2) return false;
  const DWORD frame = DWORD{f.nChannels} * f.wBitsPerSample / 8;
  if (f.nBlockAlign == 0 || f.nBlockAlign != frame) return false;
  return std::uint64_t{f.nAvgBytesPerSec} == std::uint64_t{f.nSamplesPerSec} * f.nBlockAlign;
}

}  // namespace

WAVEFORMATEX LineWaveFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = kLineSampleRate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 2;
  f.nAvgBytesPerSec = kLineSampleRate * 2;
  f.cbSize = 0;
  return f;
}

bool IsLineWaveFormat(const WAVEFORMATEX& f) {
  // cbSize is not compared: PCM has no extra bytes, and a file's 16-byte
  // format chunk leaves it at whatever the reader filled in.
  const WAVEFORMATEX line = LineWaveFormat();
  return f.wFormatTag == line.wFormatTag && f.nChannels == line.nChannels && f.nSamplesPerSec == line.nSamplesPerSec &&
         f.wBitsPerSample == line.wBitsPerSample && f.nBlockAlign == line.nBlockAlign &&
         f.nAvgBytesPerSec == line.nAvgBytesPerSec;
}

MMRESULT QueryLineFormat(const WAVEFORMATEX* format, bool mapped) {
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  const WAVEFORMATEX& f = *format;
  if (!mapped) return IsLineWaveFormat(f) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
  if (!BitsFitTag(f.wFormatTag, f.wBitsPerSample)) return WAVERR_BADFORMAT;
  if (!IsConsistent(f)) return WAVERR_BADFORMAT;
  if (f.nSamplesPerSec < kMinMappedRate || f.nSamplesPerSec > kMaxMappedRate) return WAVERR_BADFORMAT;
  return MMSYSERR_NOERROR;
}

}  // namespace audio
