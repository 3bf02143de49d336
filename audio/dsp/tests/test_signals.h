// Test signals built from sines, so the detectors are checked against
// tones written from their nominal frequencies and cadences rather than
// against the library's own generators.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "audio/g711.h"

namespace signal_test {

using Samples = std::vector<std::int16_t>;

// The peak of a sine at `dbm0`: 0 dBm0 is 3.14 dB below a full-scale sine.
inline double Amplitude(double dbm0) { return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0); }

// Appends `ms` of f1 + f2 (0 Hz for none), each at `dbm0`; a non-zero
// `reverseMs` jumps the phase by half a turn that often.
inline void Tone(Samples& s, double f1, double f2, int ms, double dbm0, int reverseMs = 0) {
  const double a = Amplitude(dbm0);
  const std::size_t n = static_cast<std::size_t>(ms) * 8;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double flip = reverseMs && (i / (static_cast<std::size_t>(reverseMs) * 8)) % 2 ? std::numbers::pi : 0.0;
    double v = 0;
    if (f1 > 0) v += a * std::sin(2 * std::numbers::pi * f1 * t + flip);
    if (f2 > 0) v += a * std::sin(2 * std::numbers::pi * f2 * t);
    s.push_back(static_cast<std::int16_t>(std::lround(v)));
  }
}

// One DTMF key from its nominal row (low group) and column (high group)
// frequencies, each at its own level; 0 for a character that is no key.
inline void DtmfKey(Samples& s, char key, int ms, double lowDbm0, double highDbm0) {
  constexpr char kKeys[] = "123A456B789C*0#D";
  constexpr double kLow[] = {697, 770, 852, 941};
  constexpr double kHigh[] = {1209, 1336, 1477, 1633};
  const char* at = std::find(std::begin(kKeys), std::end(kKeys) - 1, key);
  if (at == std::end(kKeys) - 1) return;
  const std::size_t index = static_cast<std::size_t>(at - kKeys);
  const double low = Amplitude(lowDbm0), high = Amplitude(highDbm0);
  for (std::size_t i = 0; i < static_cast<std::size_t>(ms) * 8; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double v = low * std::sin(2 * std::numbers::pi * kLow[index / 4] * t) +
                     high * std::sin(2 * std::numbers::pi * kHigh[index % 4] * t);
    s.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))));
  }
}

inline void Silence(Samples& s, int ms) { s.insert(s.end(), static_cast<std::size_t>(ms) * 8, std::int16_t{0}); }

// `cycles` times on then off.
inline void Cadence(Samples& s, double f1, double f2, int onMs, int offMs, int cycles, double dbm0) {
  for (int i = 0; i < cycles; ++i) {
    Tone(s, f1, f2, onMs, dbm0);
    Silence(s, offMs);
  }
}

// Noise shaped like speech: most of its energy low in the band, in
// syllables of a few per second, with pauses.
inline Samples SpeechLikeNoise(int ms) {
  std::minstd_rand random(7);
  std::normal_distribution<double> normal(0.0, 3000.0);
  Samples s;
  double low = 0, band = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(ms) * 8; ++i) {
    low += 0.3 * (normal(random) - low);
    band += 0.5 * (low - band);
    const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3.3 * static_cast<double>(i) / 8000.0));
    s.push_back(static_cast<std::int16_t>(std::clamp(4 * band * syllable, -32768.0, 32767.0)));
  }
  return s;
}

// Through a G.711 encoder and decoder, as a call's audio goes.
inline Samples Companded(const Samples& in, audio::G711Law law) {
  std::vector<std::uint8_t> codes;
  audio::EncodeG711(law, in, codes);
  Samples out;
  audio::DecodeG711(law, codes, out);
  return out;
}

// Feeds `s` in uneven pieces, so an event cannot depend on where a call to
// Feed begins, and returns every event.
template <typename Detector>
auto FeedAll(Detector& d, std::span<const std::int16_t> s) {
  decltype(d.Feed({})) all;
  constexpr std::size_t kPieces[] = {160, 37, 1, 411, 80};
  for (std::size_t i = 0, k = 0; i < s.size(); ++k) {
    const std::size_t n = std::min(kPieces[k % std::size(kPieces)], s.size() - i);
    for (auto& e : d.Feed(s.subspan(i, n))) all.push_back(e);
    i += n;
  }
  return all;
}

}  // namespace signal_test
