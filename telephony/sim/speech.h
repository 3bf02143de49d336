// What the far end says when a call connects: a sequence of file, tone,
// noise, silence and digit items, followed by silence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telephony::sim {

struct SpeechItem {
  enum class Kind { File, Tone, Noise, Silence, Digits };
  Kind kind = Kind::Silence;
  std::string file;         // Kind::File: an absolute path
  int hz = 0;               // Kind::Tone
  int ms = 0;               // Tone, Noise, Silence; Digits: how long each sounds
  double level = -12;       // Tone, Noise: peak in dB below full scale
  std::string digits;       // Kind::Digits: valid digits (see DigitsProblem)
  int offMs = 0;            // Kind::Digits: the gap after each
  std::vector<int> alsoHz;  // Kind::Tone: sounding with hz (dial, busy...); level is the sum's peak

  bool operator==(const SpeechItem&) const = default;
};

using Speech = std::vector<SpeechItem>;

// Digits the far end presses come from files and the control socket: at
// most this many, each 0-9, *, #, A-D, sounding and pausing for
// kMinDigitMs to kMaxDigitMs.
constexpr std::size_t kMaxDigits = 64;
constexpr int kMinDigitMs = 10;
constexpr int kMaxDigitMs = 10000;
// What is wrong with digits to press, empty when nothing is.
std::string DigitsProblem(std::string_view digits);
// The samples of pressing digits (the line's usual -10 dBm0 per tone).
std::vector<std::int16_t> DigitSamples(std::string_view digits, int onMs = 100, int offMs = 100);

// Three seconds of clearly audible sound: long enough to hear and record,
// short enough that a recording then ends on the silence after it.
Speech DefaultSpeech();

// The line samples of the whole sequence. Throws platform::Error naming the
// file when a file item cannot be read or played.
std::vector<std::int16_t> RenderSpeech(const Speech& speech);

}  // namespace telephony::sim
