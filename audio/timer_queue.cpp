#include "audio/timer_queue.h"

namespace audio {

WaveTimer TimerQueue::Add(WaveTime when, std::function<void()> fn) {
  std::lock_guard lock(mu);
  const WaveTimer id = next_++;
  timers_.emplace(std::pair{when, id}, std::move(fn));
  due_.emplace(id, when);
  changed.notify_all();
  return id;
}

void TimerQueue::Cancel(WaveTimer timer) {
  if (timer == 0) return;
  std::unique_lock lock(mu);
  if (auto it = due_.find(timer); it != due_.end()) {
    timers_.erase({it->second, timer});
    due_.erase(it);
    return;
  }
  // A timer that is running holds on to whatever it was given; waiting lets
  // the canceller free that safely. From inside the timer it would never end.
  if (runner_ == std::this_thread::get_id()) return;
  finished_.wait(lock, [&] { return running_ != timer; });
}

std::optional<WaveTime> TimerQueue::RunOne(WaveTime limit) {
  std::unique_lock lock(mu);
  if (timers_.empty() || timers_.begin()->first.first > limit) return std::nullopt;
  auto node = timers_.extract(timers_.begin());
  const auto [when, id] = node.key();
  due_.erase(id);
  running_ = id;
  runner_ = std::this_thread::get_id();
  lock.unlock();
  node.mapped()();
  // What the timer held goes before the lock is taken again: letting go of
  // it may end the clock this queue belongs to.
  node = decltype(node){};
  lock.lock();
  running_ = 0;
  runner_ = {};
  finished_.notify_all();
  return when;
}

std::optional<WaveTime> TimerQueue::Earliest() {
  std::lock_guard lock(mu);
  return EarliestLocked();
}

std::optional<WaveTime> TimerQueue::EarliestLocked() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

}  // namespace audio
