/*
 * Runs one timer per key: due_ holds each key's time and order_ the same pairs sorted by time, so
 * the earliest comes first, and Set and Clear keep both in step under mu_. Run, on a thread the
 * first Set starts, sleeps until the earliest is due, drops it and calls fire_. Stop empties both
 * and joins the thread.
 */
#include "telephony/service/deadlines.h"

namespace telephony::service {

void Deadlines::Set(std::uint64_t key, Clock::time_point when) {
  std::lock_guard lock(mu_);
  if (stop_) return;
  // Without this the old time would stay in order_ and still fire the key.
  if (auto it = due_.find(key); it != due_.end()) order_.erase({it->second, key});
  due_[key] = when;
  order_.emplace(when, key);
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  changed_.notify_all();
}

void Deadlines::Clear(std::uint64_t key) {
  std::lock_guard lock(mu_);
  if (auto it = due_.find(key); it != due_.end()) {
    order_.erase({it->second, key});
    due_.erase(it);
  }
}

void Deadlines::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    order_.clear();
    due_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Deadlines::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (order_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto [when, key] = *order_.begin();
    if (Clock::now() < when) {
      changed_.wait_until(lock, when);
      continue;
    }
    order_.erase(order_.begin());
    due_.erase(key);
    lock.unlock();
    fire_(key);
    lock.lock();
  }
}

}  // namespace telephony::service
