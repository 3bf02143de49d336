// Feeds each input to the WAV reading path as an in-memory file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/fuzz/wave_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = const_cast<char*>(reinterpret_cast<const char*>(data));
  info.cchBuffer = static_cast<LONG>(size);
  HMMIO mmio = mmioOpen(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
  if (mmio == 0) std::abort();
  platform::ReadWaveForPlayback(mmio);
  if (mmioClose(mmio, 0) != MMSYSERR_NOERROR) std::abort();
  return 0;
}
