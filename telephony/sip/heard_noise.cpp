/*
 * Start fixes the time noise is owed from only on the first packet. Each Take then makes 8 samples
 * per millisecond since the last take, capped at kMostMs.
 */
#include "telephony/sip/heard_noise.h"

#include <algorithm>

#include "audio/comfort_noise.h"

namespace telephony::sip {

void HeardNoise::Start(int levelDbov, std::uint64_t nowMs) {
  level_ = levelDbov;
  if (running_) return;
  running_ = true;
  fromMs_ = nowMs;
}

std::vector<std::int16_t> HeardNoise::Take(std::uint64_t nowMs) {
  if (!running_ || nowMs <= fromMs_) return {};
  // A 500 ms stall yields 200 ms (1600 samples), and the rest is skipped because fromMs_ jumps to
  // now.
  const std::uint64_t ms = std::min(nowMs - fromMs_, kMostMs);
  fromMs_ = nowMs;
  std::vector<std::int16_t> out(static_cast<std::size_t>(ms) * 8);
  audio::FillComfortNoise(level_, seed_, out);
  return out;
}

}  // namespace telephony::sip
