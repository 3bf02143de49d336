// The wave devices behind waveOut* and waveIn*, registered by the line
// providers that own the audio: a sink hears what is played, a source says
// what is recorded. Both work in the line format (8 kHz, 16-bit, mono).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/level_meter.h"
#include "platform/os/windef.h"

namespace audio {

class WaveSink {
 public:
  virtual ~WaveSink() = default;
  // Asked at open time; a voice modem's audio path exists only while a call
  // on its line is connected.
  virtual bool Usable() const = 0;
  // The call whose audio path the device is now: a value that tells one
  // call from the next on the line, 0 while there is none (when Usable() is
  // false). A device opened during a call belongs to that call; once the
  // value changes, what is still queued on it is nobody's to hear.
  virtual std::uint64_t CallId() const = 0;
  // Samples as they finish playing, in order, on the wave clock's thread.
  virtual void Play(std::span<const std::int16_t> samples) = 0;
  // What went to the far end lately, for a level display: a meter that
  // lives as long as the device, or null when the device keeps none.
  virtual const LevelMeter* SentLevel() const { return nullptr; }
};

class WaveSource {
 public:
  virtual ~WaveSource() = default;
  virtual bool Usable() const = 0;
  // Fills `samples` with the next stretch of audio, on the wave clock's thread.
  virtual void Record(std::span<std::int16_t> samples) = 0;
  // What came from the far end lately, whether or not anyone records it;
  // null when the device keeps no meter.
  virtual const LevelMeter* HeardLevel() const { return nullptr; }
};

// Device ids are small and reused after unregistering, as device numbers
// are; a device that is open when unregistered keeps its sink or source
// until it is closed.
UINT RegisterWaveOut(std::shared_ptr<WaveSink> sink);
UINT RegisterWaveIn(std::shared_ptr<WaveSource> source);
void UnregisterWaveOut(UINT deviceId);
void UnregisterWaveIn(UINT deviceId);

// Null when no device has that id; WAVE_MAPPER picks the first usable one.
std::shared_ptr<WaveSink> FindWaveOut(UINT deviceId);
std::shared_ptr<WaveSource> FindWaveIn(UINT deviceId);

}  // namespace audio
