// The time wave devices play and record by. Real time by default; tests
// install a ManualWaveClock and move it themselves, so a second of audio is
// done the moment the test says a second has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace audio {

using WaveTime = std::chrono::microseconds;
using WaveTimer = std::uint64_t;

class WaveClock {
 public:
  virtual ~WaveClock() = default;
  virtual WaveTime Now() = 0;
  // Runs `fn` once when Now() reaches `when`: on the clock's own thread, or
  // for a manual clock on the thread that advances it.
  virtual WaveTimer At(WaveTime when, std::function<void()> fn) = 0;
  // Once it returns the timer neither runs later nor is still running,
  // unless it is called from inside that timer.
  virtual void Cancel(WaveTimer timer) = 0;
};

// A device takes the clock current when it is opened.
std::shared_ptr<WaveClock> CurrentWaveClock();
// Null puts real time back.
void SetWaveClock(std::shared_ptr<WaveClock> clock);

std::shared_ptr<WaveClock> MakeRealWaveClock();

class ManualWaveClock final : public WaveClock {
 public:
  ManualWaveClock();
  ~ManualWaveClock() override;
  WaveTime Now() override;
  WaveTimer At(WaveTime when, std::function<void()> fn) override;
  void Cancel(WaveTimer timer) override;
  // Runs every timer that falls due on the way, in time order, each with
  // Now() at its own moment, including timers they set within the span.
  void Advance(WaveTime by);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace audio
