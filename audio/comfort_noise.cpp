#include "audio/comfort_noise.h"

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

// A 32-bit xorshift: fast, no library state, and never stuck at zero as
// long as it does not start there.
std::uint32_t Next(std::uint32_t& state) {
  if (state == 0) state = 0x9E3779B9u;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Uniform in [-1, 1).
double Uniform(std::uint32_t& state) { return static_cast<double>(Next(state)) / 2147483648.0 - 1.0; }

}  // namespace

int ComfortNoiseLevel(std::span<const std::uint8_t> payload) { return payload.empty() ? -1 : payload[0] & 0x7F; }

double ComfortNoiseRms(int levelDbov) { return 32767.0 * std::pow(10.0, -std::clamp(levelDbov, 0, 127) / 20.0); }

void FillComfortNoise(int levelDbov, std::uint32_t& seed, std::span<std::int16_t> out) {
  const double rms = ComfortNoiseRms(levelDbov);
  for (auto& s : out) {
    // The sum of four uniforms is near enough to Gaussian to sound like a
    // line's hiss; its variance is 4/3.
    const double g = (Uniform(seed) + Uniform(seed) + Uniform(seed) + Uniform(seed)) * std::sqrt(3.0 / 4.0);
    s = static_cast<std::int16_t>(std::clamp(std::lround(g * rms), -32768L, 32767L));
  }
}

}  // namespace audio
