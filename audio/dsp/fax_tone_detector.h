// The tones a fax machine or modem sends when it calls or answers, in a
// stream of 8 kHz 16-bit mono samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/dsp/tone_event.h"

struct modem_connect_tones_rx_state_s;

namespace audio::dsp {

enum class FaxTone {
  Calling,                   // CNG: 1100 Hz, 0.5 s on, 3 s off
  Answer,                    // CED/ANS: 2100 Hz, steady (amplitude-modulated too)
  AnswerWithPhaseReversals,  // ANS with a 180 degree jump every 450 ms
};

const char* FaxToneName(FaxTone tone);

using FaxToneEvent = ToneEvent<FaxTone>;

class FaxToneDetector {
 public:
  FaxToneDetector();
  ~FaxToneDetector();
  FaxToneDetector(const FaxToneDetector&) = delete;
  FaxToneDetector& operator=(const FaxToneDetector&) = delete;

  std::vector<FaxToneEvent> Feed(std::span<const std::int16_t> samples);

 private:
  struct Listener {
    FaxToneDetector* owner;
    modem_connect_tones_rx_state_s* state = nullptr;
    int sounding = 0;
  };
  static void OnChange(void* listener, int code, int level, int delay);

  // The library listens for calling and answer tones separately.
  Listener calling_{this};
  Listener answer_{this};
  std::uint64_t fed_ = 0;
  std::uint64_t sliceEnd_ = 0;
  std::vector<FaxToneEvent> events_;
};

}  // namespace audio::dsp
