#include <mutex>

#include "audio/timer_queue.h"
#include "audio/wave_clock.h"

namespace audio {

struct ManualWaveClock::State {
  TimerQueue queue;
  std::mutex now_mu;
  WaveTime now{0};
};

ManualWaveClock::ManualWaveClock() : state_(std::make_unique<State>()) {}
ManualWaveClock::~ManualWaveClock() = default;

WaveTime ManualWaveClock::Now() {
  std::lock_guard lock(state_->now_mu);
  return state_->now;
}

WaveTimer ManualWaveClock::At(WaveTime when, std::function<void()> fn) {
  return state_->queue.Add(when, std::move(fn));
}

void ManualWaveClock::Cancel(WaveTimer timer) { state_->queue.Cancel(timer); }

void ManualWaveClock::Advance(WaveTime by) {
  const WaveTime target = Now() + by;
  for (;;) {
    // Now() must read the timer's own moment while it runs, so a device
    // that reschedules from "now" keeps its pace across one long Advance.
    const auto next = state_->queue.Earliest();
    if (!next || *next > target) break;
    {
      std::lock_guard lock(state_->now_mu);
      if (*next > state_->now) state_->now = *next;
    }
    state_->queue.RunOne(*next);
  }
  std::lock_guard lock(state_->now_mu);
  state_->now = target;
}

}  // namespace audio
