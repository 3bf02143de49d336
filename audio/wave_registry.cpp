/*
 * Keeps the registered wave output sinks and input sources in two slot tables, where a device's ID
 * is its index. Unregistering empties a slot without shifting the others, so existing IDs stay
 * put.
 */
#include <mutex>
#include <vector>

#include "audio/wave.h"
#include "audio/wave_devices.h"

namespace audio {
namespace {

template <class Device>
class Slots {
 public:
  // Reuses the lowest empty slot. Example: with {A, empty, B}, adding C fills index 1 and returns
  // 1.
  UINT Add(std::shared_ptr<Device> device) {
    std::lock_guard lock(mu_);
    for (UINT i = 0; i < slots_.size(); ++i) {
      if (!slots_[i]) {
        slots_[i] = std::move(device);
        return i;
      }
    }
    slots_.push_back(std::move(device));
    return static_cast<UINT>(slots_.size() - 1);
  }
  void Remove(UINT id) {
    std::lock_guard lock(mu_);
    if (id < slots_.size()) slots_[id].reset();
  }
  std::shared_ptr<Device> Find(UINT id) {
    std::lock_guard lock(mu_);
    // WAVE_MAPPER stands for the first usable device in ID order, or none.
    if (id == WAVE_MAPPER) {
      for (const auto& device : slots_) {
        if (device && device->Usable()) return device;
      }
      return nullptr;
    }
    // An ID past the end, or of an emptied slot, yields nullptr.
    return id < slots_.size() ? slots_[id] : nullptr;
  }

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<Device>> slots_;
};

// Never destroyed: providers unregister from exit handlers that may run
// after this file's statics would have been destroyed.
Slots<WaveSink>& Outs() {
  static auto* slots = new Slots<WaveSink>;
  return *slots;
}
Slots<WaveSource>& Ins() {
  static auto* slots = new Slots<WaveSource>;
  return *slots;
}

}  // namespace

UINT RegisterWaveOut(std::shared_ptr<WaveSink> sink) { return Outs().Add(std::move(sink)); }
UINT RegisterWaveIn(std::shared_ptr<WaveSource> source) { return Ins().Add(std::move(source)); }
void UnregisterWaveOut(UINT deviceId) { Outs().Remove(deviceId); }
void UnregisterWaveIn(UINT deviceId) { Ins().Remove(deviceId); }
std::shared_ptr<WaveSink> FindWaveOut(UINT deviceId) { return Outs().Find(deviceId); }
std::shared_ptr<WaveSource> FindWaveIn(UINT deviceId) { return Ins().Find(deviceId); }

}  // namespace audio
