// Comfort noise as a far end describes it when it stops sending audio in a
// pause: a level byte (-dBov, RFC 3389), from which the listener makes noise
// of its own until audio comes again. Silence instead would sound like a
// dropped call, and a recording would show holes that the far end never
// meant.
#pragma once

#include <cstdint>
#include <span>

namespace audio {

// The static RTP payload type of comfort noise at 8 kHz.
constexpr std::uint8_t kComfortNoisePayloadType = 13;

// The level a comfort noise payload announces, in dB below overload (0 to
// 127); its first byte's top bit is reserved and ignored. None for an empty
// payload.
int ComfortNoiseLevel(std::span<const std::uint8_t> payload);

// The noise's RMS in 16-bit sample units for a level in -dBov: 0 dBov is a
// full-scale square wave (RMS 32767), the overload point of a 16-bit
// system.
double ComfortNoiseRms(int levelDbov);

// Fills `out` with white noise at `levelDbov`, continuing the generator
// whose state `seed` holds, so consecutive calls make one stream. Samples
// that would overload are clipped; the levels far ends send (-30 dBov and
// below) never are.
void FillComfortNoise(int levelDbov, std::uint32_t& seed, std::span<std::int16_t> out);

}  // namespace audio
