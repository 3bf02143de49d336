#include "audio/wave_format_check.h"
#include "audio/wave_handles.h"

#include <atomic>

namespace audio {

UINT NextWaveHandle() {
  static std::atomic<UINT> next{1};
  return next++;
}

// Never destroyed, so a device closed from an exit handler still finds them.
WaveHandles& WaveOutHandles() {
  static auto* handles = new WaveHandles;
  return *handles;
}

WaveHandles& WaveInHandles() {
  static auto* handles = new WaveHandles;
  return *handles;
}

MMRESULT CheckOpen(const void* handleOut, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD flags, bool found,
                   bool usable, bool mappable) {
  constexpr DWORD kKnown = WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | WAVE_MAPPED | CALLBACK_TYPEMASK;
  if (flags & ~kKnown) return MMSYSERR_INVALFLAG;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  if (kind == CALLBACK_WINDOW && callback == 0) return MMSYSERR_INVALPARAM;
  if (!found) return MMSYSERR_BADDEVICEID;
  if (MMRESULT format_result = CheckWaveFormat(format, mappable && (flags & WAVE_MAPPED) != 0)) return format_result;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!handleOut) return MMSYSERR_INVALPARAM;
  // A voice modem's wave device has no audio path without a connected call.
  if (!usable) return MMSYSERR_ALLOCATED;
  return MMSYSERR_NOERROR;
}

}  // namespace audio
