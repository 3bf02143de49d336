// Timers ordered by due time, shared by the real and the manual wave clock;
// whoever owns the queue decides on which thread and when they run.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "audio/wave_clock.h"

namespace audio {

class TimerQueue {
 public:
  WaveTimer Add(WaveTime when, std::function<void()> fn);
  void Cancel(WaveTimer timer);
  // Runs the earliest timer due by `limit`, outside the lock; returns its due
  // time, or nothing when none is due.
  std::optional<WaveTime> RunOne(WaveTime limit);
  std::optional<WaveTime> Earliest();
  std::optional<WaveTime> EarliestLocked() const;  // with mu held

  // Lets the owner wait for a new timer or a stop; guarded by mu.
  std::mutex mu;
  std::condition_variable changed;

 private:
  std::map<std::pair<WaveTime, WaveTimer>, std::function<void()>> timers_;
  std::map<WaveTimer, WaveTime> due_;
  WaveTimer next_ = 1;
  WaveTimer running_ = 0;
  std::thread::id runner_;
  std::condition_variable finished_;
};

}  // namespace audio
