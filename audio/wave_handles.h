// Open wave devices by handle. Handles are never reused, so a closed one
// stays invalid instead of reaching a device opened later.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "audio/wave_stream.h"

namespace audio {

// One count for both directions, so an input handle never names an output device.
UINT NextWaveHandle();

class WaveHandles {
 public:
  UINT Add(std::shared_ptr<WaveStream> stream) {
    std::lock_guard lock(mu_);
    const UINT handle = NextWaveHandle();
    streams_.emplace(handle, std::move(stream));
    return handle;
  }
  std::shared_ptr<WaveStream> Find(UINT handle) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
  }
  void Remove(UINT handle) {
    std::lock_guard lock(mu_);
    streams_.erase(handle);
  }

 private:
  std::mutex mu_;
  std::map<UINT, std::shared_ptr<WaveStream>> streams_;
};

WaveHandles& WaveOutHandles();
WaveHandles& WaveInHandles();

// What both directions check before opening; NOERROR means go on. Only a
// `mappable` device takes WAVE_MAPPED as leave to convert other formats.
MMRESULT CheckOpen(const void* handleOut, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD flags, bool found,
                   bool usable, bool mappable = false);

}  // namespace audio
