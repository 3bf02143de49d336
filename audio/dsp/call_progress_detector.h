// The call-progress tones a line hears after dialling, in a stream of
// 8 kHz 16-bit mono samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/dsp/tone_event.h"

struct super_tone_rx_state_s;
struct super_tone_rx_descriptor_s;

namespace audio::dsp {

enum class CallProgressTone {
  Dial,        // 350+440 Hz, steady
  Busy,        // 480+620 Hz, 0.5 s on, 0.5 s off
  Ringback,    // 440+480 Hz, 2 s on, 4 s off
  Congestion,  // 480+620 Hz, 0.25 s on, 0.25 s off (reorder)
  Sit,         // three rising tones near 950, 1400 and 1800 Hz
};

const char* CallProgressToneName(CallProgressTone tone);

using CallProgressEvent = ToneEvent<CallProgressTone>;

class CallProgressDetector {
 public:
  CallProgressDetector();
  ~CallProgressDetector();
  CallProgressDetector(const CallProgressDetector&) = delete;
  CallProgressDetector& operator=(const CallProgressDetector&) = delete;

  std::vector<CallProgressEvent> Feed(std::span<const std::int16_t> samples);

 private:
  static void OnChange(void* self, int code, int level, int delay);

  super_tone_rx_descriptor_s* tones_ = nullptr;
  super_tone_rx_state_s* state_ = nullptr;
  std::uint64_t fed_ = 0;
  std::uint64_t sliceEnd_ = 0;
  int sounding_ = -1;
  std::vector<CallProgressEvent> events_;
};

}  // namespace audio::dsp
