// G.711 companded samples to 16-bit linear, as telephone audio in WAV files
// carries them.
#pragma once

#include <cstdint>

namespace audio {

std::int16_t AlawToLinear(std::uint8_t code);
std::int16_t MulawToLinear(std::uint8_t code);

}  // namespace audio
