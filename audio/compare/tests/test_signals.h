// Audio with a known truth: a speech-like reference that can be made at any
// rate from the same formula, and the ways a path damages it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "audio/compare/audio_compare.h"
#include "audio/tests/riff_builder.h"

namespace test_signals {

constexpr double kPi = std::numbers::pi;

// Voiced syllables of irregular length and spacing on a gliding pitch, with
// harmonics faded out before 3.4 kHz so that 8 and 16 kHz versions carry the
// same sound. Irregular, so no rhythm repeats that a search could mistake.
inline audio::compare::Signal Speech(int rate, double seconds, unsigned seed, double level = 0.3) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> syllable(0.12, 0.35), gap(0.04, 0.2), pitch(110, 220);
  struct Syllable {
    double start, length, f0;
  };
  std::vector<Syllable> syllables;
  for (double t = gap(random); t < seconds;) {
    const double length = syllable(random);
    syllables.push_back({t, length, pitch(random)});
    t += length + gap(random);
  }
  audio::compare::Signal s;
  s.rate = rate;
  s.samples.resize(static_cast<std::size_t>(seconds * rate));
  for (const Syllable& y : syllables) {
    const auto first = static_cast<std::size_t>(std::ceil(y.start * rate));
    for (std::size_t n = first; n < s.samples.size(); ++n) {
      const double t = static_cast<double>(n) / rate - y.start;
      if (t >= y.length) break;
      const double envelope = std::sin(kPi * t / y.length);
      // f(t) = f0 (1 + 0.15 sin(2 pi 3 t)), integrated in closed form.
      const double phase = 2 * kPi * y.f0 * (t - 0.15 * (std::cos(2 * kPi * 3 * t) - 1) / (2 * kPi * 3));
      const double f = y.f0 * (1 + 0.15 * std::sin(2 * kPi * 3 * t));
      double sum = 0;
      for (int k = 1; k * f < 3400; ++k) {
        const double fk = k * f;
        const double fade = fk < 2800 ? 1.0 : std::pow(std::cos(kPi / 2 * (fk - 2800) / 600), 2);
        sum += fade * std::sin(k * phase + k) / std::sqrt(k);
      }
      s.samples[n] = static_cast<float>(level * envelope * envelope * sum / 3);
    }
  }
  return s;
}

inline double Power(std::span<const float> x) {
  double sum = 0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0 : sum / static_cast<double>(x.size());
}

// `count` frames spread over the signal, each at least as loud as the mean,
// so that losing or damaging one is plain to hear.
inline std::vector<std::size_t> LoudFrames(const audio::compare::Signal& s, std::size_t count) {
  const std::size_t length = static_cast<std::size_t>(s.rate / 50);
  const std::size_t frames = s.samples.size() / length;
  const double mean = Power(s.samples);
  std::vector<std::size_t> loud;
  for (std::size_t f = 0; f < frames; ++f)
    if (Power(std::span(s.samples).subspan(f * length, length)) >= mean) loud.push_back(f);
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < count && !loud.empty(); ++i) {
    const std::size_t f = loud[(2 * i + 1) * loud.size() / (2 * count)];
    if (picked.empty() || picked.back() + 1 < f) picked.push_back(f);
  }
  return picked;
}

inline void AddNoise(std::vector<float>& x, double power, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, std::sqrt(power));
  for (float& v : x) v += static_cast<float>(noise(random));
}

inline std::vector<std::int16_t> Pcm16(std::span<const float> x) {
  std::vector<std::int16_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::clamp(std::lrint(x[i] * 32768.0), -32768L, 32767L));
  return out;
}

// A WAV file's bytes: `data` as it is, in a format of `tag`.
inline std::string WavBytes(WORD tag, WORD channels, DWORD rate, WORD bits, const std::string& data) {
  return riff::Wave(riff::Fmt(riff::Format(tag, channels, rate, bits), 16) + riff::Chunk("data", data));
}

inline std::string Pcm16Wav(std::span<const float> x, int rate) {
  const std::vector<std::int16_t> pcm = Pcm16(x);
  std::string data(pcm.size() * 2, '\0');
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    data[2 * i] = static_cast<char>(pcm[i] & 0xff);
    data[2 * i + 1] = static_cast<char>((pcm[i] >> 8) & 0xff);
  }
  return WavBytes(WAVE_FORMAT_PCM, 1, static_cast<DWORD>(rate), 16, data);
}

}  // namespace test_signals
