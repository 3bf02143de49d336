// The tones a SIP line can put into its call, as 8 kHz samples.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os/windef.h"

struct tone_gen_state_s;

namespace telephony::sip {

// The tone modes a SIP line generates.
DWORD LineToneModes();

class LineTone {
 public:
  // One of LineToneModes(); any other mode gives the beep.
  explicit LineTone(DWORD toneMode);
  ~LineTone();
  LineTone(const LineTone&) = delete;
  LineTone& operator=(const LineTone&) = delete;

  // The next samples of the tone, cadence included.
  void Fill(std::span<std::int16_t> samples);

 private:
  tone_gen_state_s* state_ = nullptr;
};

}  // namespace telephony::sip
