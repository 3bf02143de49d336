// Deadlines of digit gatherings, on a thread of their own. The thread holds
// only its own lock while it waits; it lets go of it before it calls the
// service, which takes the service's lock. Setting or clearing a deadline
// never waits for one that fires meanwhile, so both may be done with the
// service's lock held: a deadline that fires late finds its gathering
// ended or moved on and does nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace telephony::service {

class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;
  using Fire = std::function<void(std::uint64_t key)>;

  explicit Deadlines(Fire fire) : fire_(std::move(fire)) {}
  // Stops the thread; call without the service's lock.
  void Stop();

  // Replaces the key's deadline; the thread starts on first use.
  void Set(std::uint64_t key, Clock::time_point when);
  void Clear(std::uint64_t key);

 private:
  void Run();

  Fire fire_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::set<std::pair<Clock::time_point, std::uint64_t>> order_;
  std::map<std::uint64_t, Clock::time_point> due_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace telephony::service
