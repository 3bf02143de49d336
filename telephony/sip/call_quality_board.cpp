/*
 * Keeps each call's latest media figures in a live map under one mutex, and End moves a call's
 * last figures into a bounded queue of ended calls. Every Put and End bumps one change counter and
 * wakes all waiters, so WaitChange lets a reader block until figures move instead of polling. Get
 * checks the live map before the ended queue.
 */
#include "telephony/sip/call_quality_board.h"

#include <chrono>

namespace telephony::sip {

void CallQualityBoard::Put(CallKey call, const CallQuality& quality) {
  std::lock_guard lock(mu_);
  live_[call] = quality;
  ++changes_;
  changed_.notify_all();
}

void CallQualityBoard::End(CallKey call) {
  std::lock_guard lock(mu_);
  const auto it = live_.find(call);
  if (it == live_.end()) return;
  ended_.emplace_back(it->first, it->second);
  live_.erase(it);
  // With kEndedKept at 32, the 33rd ended call pushes out the oldest.
  if (ended_.size() > kEndedKept) ended_.pop_front();
  ++changes_;
  changed_.notify_all();
}

std::uint64_t CallQualityBoard::WaitChange(std::uint64_t seen, int boundMs) const {
  std::unique_lock lock(mu_);
  // The predicate absorbs spurious wakeups; on timeout the unchanged count is still returned,
  // ready to pass back as `seen`.
  changed_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return changes_ > seen; });
  return changes_;
}

bool CallQualityBoard::Get(CallKey call, CallQuality& quality) const {
  std::lock_guard lock(mu_);
  if (const auto it = live_.find(call); it != live_.end()) {
    quality = it->second;
    return true;
  }
  for (const auto& [key, last] : ended_) {
    if (key != call) continue;
    quality = last;
    return true;
  }
  return false;
}

}  // namespace telephony::sip
