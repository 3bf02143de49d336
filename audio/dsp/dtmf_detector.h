// DTMF digits heard in a stream of 8 kHz 16-bit mono samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/dsp/tone_event.h"

struct dtmf_rx_state_s;

namespace audio::dsp {

using DtmfEvent = ToneEvent<char>;  // the digit: 0-9 * # A-D

class DtmfDetector {
 public:
  DtmfDetector();
  ~DtmfDetector();
  DtmfDetector(const DtmfDetector&) = delete;
  DtmfDetector& operator=(const DtmfDetector&) = delete;

  // Each digit starts once and ends once, however the samples are split
  // between calls.
  std::vector<DtmfEvent> Feed(std::span<const std::int16_t> samples);

 private:
  static void OnChange(void* self, int code, int level, int delay);

  dtmf_rx_state_s* state_ = nullptr;
  std::uint64_t fed_ = 0;
  std::uint64_t sliceEnd_ = 0;
  char sounding_ = 0;
  std::vector<DtmfEvent> events_;
};

}  // namespace audio::dsp
