// The peak level of a stream of line samples over the last ~100 ms, for a
// level display. Fed on the audio threads (a few times per 20 ms slice, no
// allocation, one short lock) and read on any other thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>

namespace audio {

class LevelMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{100};
  // What a window with nothing in it, or only digital silence, reads.
  static constexpr double kSilenceDb = -100.0;

  void Feed(std::span<const std::int16_t> samples, Clock::time_point now = Clock::now());
  // dB below full scale of the loudest sample heard in the window now
  // running and the one before it (so a reading just after a window turns
  // over is not empty); kSilenceDb once nothing was fed for two windows.
  double PeakDb(Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mu_;
  std::int64_t window_ = 0;  // the window index of `peak_`
  int peak_ = 0;             // magnitude, 0..32768
  int previousPeak_ = 0;     // of window_ - 1
};

// The dB below full scale of a sample magnitude (0..32768).
double PeakToDb(int magnitude);

}  // namespace audio
