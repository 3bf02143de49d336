// Which of the tones a line tells apart the audio layer's detectors found:
// one mapping for every provider that runs them.
#pragma once

#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/fax_tone_detector.h"
#include "telephony/heard_tones.h"

namespace telephony {

constexpr HeardTone HeardToneOf(audio::dsp::CallProgressTone tone) {
  switch (tone) {
    case audio::dsp::CallProgressTone::Dial:
      return HeardTone::Dial;
    case audio::dsp::CallProgressTone::Busy:
      return HeardTone::Busy;
    case audio::dsp::CallProgressTone::Ringback:
      return HeardTone::Ringback;
    case audio::dsp::CallProgressTone::Congestion:
      return HeardTone::Congestion;
    case audio::dsp::CallProgressTone::Sit:
      break;
  }
  return HeardTone::SpecialInformation;
}

constexpr HeardTone HeardToneOf(audio::dsp::FaxTone tone) {
  switch (tone) {
    case audio::dsp::FaxTone::Calling:
      return HeardTone::FaxCalling;
    case audio::dsp::FaxTone::Answer:
      return HeardTone::FaxAnswer;
    case audio::dsp::FaxTone::AnswerWithPhaseReversals:
      break;
  }
  return HeardTone::ModemAnswer;
}

}  // namespace telephony
