#include "audio/g711.h"

// The decoder's header needs its library's base declarations first, so
// these stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
// clang-format on

namespace audio {

std::int16_t AlawToLinear(std::uint8_t code) { return alaw_to_linear(code); }

std::int16_t MulawToLinear(std::uint8_t code) { return ulaw_to_linear(code); }

}  // namespace audio
