// The two sides of a conversation for tests that check a call's audio from
// end to end: the bench's greeting, a run of plain tones, and the far end's
// reply, voiced syllables with moving pitch. They share no frequencies in
// a way a comparison could mistake one for the other, and neither has a
// pause long enough to end a recording on quiet.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace call_sounds {

constexpr int kRate = 8000;

// Six tones of a third of a second each, two seconds in all: the tones
// change often enough that the greeting lines up in one place only.
inline std::vector<std::int16_t> Greeting() {
  const double hz[] = {523, 659, 784, 988, 1175, 880};
  constexpr int kToneSamples = kRate / 3;
  constexpr int kFade = 80;  // 10 ms: no clicks the tone detectors could take for a key
  std::vector<std::int16_t> out;
  for (double f : hz) {
    for (int i = 0; i < kToneSamples; ++i) {
      const double edge = std::min({1.0, i / double(kFade), (kToneSamples - 1 - i) / double(kFade)});
      out.push_back(static_cast<std::int16_t>(12000 * edge * std::sin(2 * M_PI * f * i / kRate)));
    }
  }
  return out;
}

// About two and a half seconds of vowel-like syllables: a glottal pitch
// gliding between 110 and 220 Hz, its harmonics shaped by a vowel's two
// formants, each syllable swelling and fading, with short gaps between.
inline std::vector<std::int16_t> Reply() {
  struct Vowel {
    double f1, f2;
  };
  const Vowel vowels[] = {{730, 1090}, {270, 2290}, {530, 1840}, {300, 870}, {570, 840}};
  std::mt19937 pick(2026);
  std::uniform_real_distribution<double> pitch(110, 220), length(0.2, 0.3), gap(0.05, 0.12);
  std::vector<double> out;
  for (int syllable = 0; syllable < 8; ++syllable) {
    const Vowel v = vowels[pick() % std::size(vowels)];
    const double from = pitch(pick), to = pitch(pick);
    const int n = static_cast<int>(length(pick) * kRate);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
      const double f0 = from + (to - from) * i / n;
      phase += 2 * M_PI * f0 / kRate;
      double s = 0;
      for (int h = 1; h * f0 < 3400; ++h) {
        const auto peak = [&](double formant) { return 1 / (1 + std::pow((h * f0 - formant) / 90, 2)); };
        s += (peak(v.f1) + 0.5 * peak(v.f2) + 0.02) * std::sin(h * phase);
      }
      out.push_back(s * std::sin(M_PI * i / n));
    }
    out.insert(out.end(), static_cast<std::size_t>(gap(pick) * kRate), 0.0);
  }
  double top = 0;
  for (double s : out) top = std::max(top, std::abs(s));
  std::vector<std::int16_t> samples;
  for (double s : out) samples.push_back(static_cast<std::int16_t>(s / top * 16000));
  return samples;
}

}  // namespace call_sounds
