/*
 * Turns a Speech script into 8 kHz 16-bit line samples by rendering each item in order and
 * appending it. It also checks digit strings the far end is asked to press. Tones and noise are
 * generated here, digits come from the DTMF generator and files from ReadWaveFile.
 */
#include "telephony/sim/speech.h"

#include <cmath>
#include <numbers>

#include "audio/dsp/dtmf_generator.h"
#include "telephony/sim/wave_file.h"

namespace telephony::sim {
namespace {

constexpr int kRate = 8000;

// Example: 250 ms gives 250 * 8000 / 1000 = 2000 samples; the multiply comes first so short spans
// are not rounded to zero.
std::size_t SamplesOf(int ms) { return static_cast<std::size_t>(ms) * kRate / 1000; }

// Converts dB below full scale to a peak: -12 dB gives about 32767 * 0.251 = 8231.
double Amplitude(double levelDb) { return 32767.0 * std::pow(10.0, levelDb / 20.0); }

void Tone(const SpeechItem& item, std::vector<std::int16_t>& out) {
  std::vector<double> steps = {2.0 * std::numbers::pi * item.hz / kRate};
  for (int hz : item.alsoHz) steps.push_back(2.0 * std::numbers::pi * hz / kRate);
  // Shared out so that the sum never goes past the level asked for.
  const double amplitude = Amplitude(item.level) / static_cast<double>(steps.size());
  const std::size_t n = SamplesOf(item.ms);
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (double step : steps) sum += std::sin(step * static_cast<double>(i));
    out.push_back(static_cast<std::int16_t>(std::lround(amplitude * sum)));
  }
}

// A fixed seed: the same configuration says the same samples every run, so a
// recording can be compared with what was said.
void Noise(const SpeechItem& item, std::vector<std::int16_t>& out) {
  const double amplitude = Amplitude(item.level);
  std::uint32_t state = 0x2545F491u;
  const std::size_t n = SamplesOf(item.ms);
  for (std::size_t i = 0; i < n; ++i) {
    // Each step advances the state by xor-shifts, then maps it from 0..4294967295 onto -1..1
    // before scaling.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double unit = static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
    out.push_back(static_cast<std::int16_t>(std::lround(amplitude * unit)));
  }
}

}  // namespace

std::string DigitsProblem(std::string_view digits) {
  if (digits.empty()) return "no digits";
  if (digits.size() > kMaxDigits) return "more than " + std::to_string(kMaxDigits) + " digits";
  for (char c : digits) {
    // A character counts as a digit exactly when the DTMF generator finds one in it alone.
    if (audio::dsp::DtmfDigitsOf(std::string_view(&c, 1)).empty()) {
      // Characters from '!' to '~' are quoted; spaces and control characters are described
      // instead, keeping the message printable.
      const bool printable = c > ' ' && c < 0x7F;
      return (printable ? "'" + std::string(1, c) + "'" : std::string("a control character or space")) +
             " is not a digit (0-9, *, #, A-D)";
    }
  }
  return {};
}

std::vector<std::int16_t> DigitSamples(std::string_view digits, int onMs, int offMs) {
  // The same level, -10, is handed to the DTMF shape for every digit.
  return audio::dsp::DtmfSamples(digits, audio::dsp::DtmfShape{onMs, offMs, -10});
}

Speech DefaultSpeech() {
  SpeechItem low{SpeechItem::Kind::Tone, {}, 440, 1000, -12};
  SpeechItem noise{SpeechItem::Kind::Noise, {}, 0, 1000, -20};
  SpeechItem high{SpeechItem::Kind::Tone, {}, 660, 1000, -12};
  // Three one-second items: 8000 samples each, 24000 in all.
  return {low, noise, high};
}

std::vector<std::int16_t> RenderSpeech(const Speech& speech) {
  std::vector<std::int16_t> out;
  for (const SpeechItem& item : speech) {
    switch (item.kind) {
      case SpeechItem::Kind::File: {
        // A file that cannot be read throws and ends the rendering; nothing rendered so far is
        // returned.
        const auto samples = ReadWaveFile(item.file);
        out.insert(out.end(), samples.begin(), samples.end());
        break;
      }
      case SpeechItem::Kind::Tone:
        Tone(item, out);
        break;
      case SpeechItem::Kind::Noise:
        Noise(item, out);
        break;
      case SpeechItem::Kind::Silence:
        out.insert(out.end(), SamplesOf(item.ms), 0);
        break;
      case SpeechItem::Kind::Digits: {
        const auto samples = DigitSamples(item.digits, item.ms, item.offMs);
        out.insert(out.end(), samples.begin(), samples.end());
        break;
      }
    }
  }
  return out;
}

}  // namespace telephony::sim
