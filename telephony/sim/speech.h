// What the far end says when a call connects: a sequence of file, tone,
// noise and silence items, followed by silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telephony::sim {

struct SpeechItem {
  enum class Kind { File, Tone, Noise, Silence };
  Kind kind = Kind::Silence;
  std::string file;    // Kind::File: an absolute path
  int hz = 0;          // Kind::Tone
  int ms = 0;          // Tone, Noise, Silence
  double level = -12;  // Tone, Noise: peak in dB below full scale

  bool operator==(const SpeechItem&) const = default;
};

using Speech = std::vector<SpeechItem>;

// Three seconds of clearly audible sound: long enough to hear and record,
// short enough that a recording then ends on the silence after it.
Speech DefaultSpeech();

// The line samples of the whole sequence. Throws platform::Error naming the
// file when a file item cannot be read or played.
std::vector<std::int16_t> RenderSpeech(const Speech& speech);

}  // namespace telephony::sim
