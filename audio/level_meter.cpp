#include "audio/level_meter.h"

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

std::int64_t WindowOf(LevelMeter::Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() /
         LevelMeter::kWindow.count();
}

}  // namespace

double PeakToDb(int magnitude) {
  if (magnitude <= 0) return LevelMeter::kSilenceDb;
  return std::clamp(20.0 * std::log10(magnitude / 32768.0), LevelMeter::kSilenceDb, 0.0);
}

void LevelMeter::Feed(std::span<const std::int16_t> samples, Clock::time_point now) {
  int peak = 0;
  // Widened first: the magnitude of -32768 does not fit a 16-bit sample.
  for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  const std::int64_t window = WindowOf(now);
  std::lock_guard lock(mu_);
  if (window > window_) {
    previousPeak_ = window == window_ + 1 ? peak_ : 0;
    window_ = window;
    peak_ = peak;
  } else {
    // Two feeding threads may read the clock a moment apart: an earlier
    // time counts in the window that is running.
    peak_ = std::max(peak_, peak);
  }
}

double LevelMeter::PeakDb(Clock::time_point now) const {
  const std::int64_t window = WindowOf(now);
  std::lock_guard lock(mu_);
  int peak = 0;
  if (window <= window_) {
    peak = std::max(peak_, previousPeak_);
  } else if (window == window_ + 1) {
    peak = peak_;
  }
  return PeakToDb(peak);
}

}  // namespace audio
