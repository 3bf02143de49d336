// How a caller that opened an output device without a callback learns that
// its buffers are done, without polling a core away: the header flags are
// read and written atomically on both sides, and the device signals an
// event whenever it hands buffers back.
#pragma once

#include "audio/wave.h"

namespace audio {

// The caller polls dwFlags while the clock's thread sets WHDR_DONE.
DWORD LoadHeaderFlags(const WAVEHDR* header);
void StoreHeaderFlags(WAVEHDR* header, DWORD flags);

// An auto-reset event that the open output device signals each time it
// hands buffers back, played or reset; 0 for a handle that names no open
// device. The device owns it: valid until waveOutClose, never closed by the
// caller. Test the headers after each wake: one signal may cover several.
HANDLE WaveOutDoneEvent(HWAVEOUT device);

}  // namespace audio
