// Real time: one thread runs the timers of every open device.
#include <mutex>
#include <thread>

#include "audio/timer_queue.h"
#include "audio/wave_clock.h"

namespace audio {
namespace {

class RealWaveClock final : public WaveClock {
 public:
  RealWaveClock() : start_(std::chrono::steady_clock::now()), thread_([this] { Run(); }) {}
  ~RealWaveClock() override {
    {
      std::lock_guard lock(queue_.mu);
      stop_ = true;
      queue_.changed.notify_all();
    }
    thread_.join();
  }
  WaveTime Now() override { return std::chrono::duration_cast<WaveTime>(std::chrono::steady_clock::now() - start_); }
  WaveTimer At(WaveTime when, std::function<void()> fn) override { return queue_.Add(when, std::move(fn)); }
  void Cancel(WaveTimer timer) override { queue_.Cancel(timer); }

 private:
  void Run() {
    std::unique_lock lock(queue_.mu);
    while (!stop_) {
      lock.unlock();
      while (queue_.RunOne(Now())) {
      }
      lock.lock();
      if (stop_) break;
      // Holding the lock from the look to the wait: a timer added meanwhile
      // notifies only once we wait, so it is not missed.
      if (const auto next = queue_.EarliestLocked()) {
        queue_.changed.wait_until(lock, start_ + *next);
      } else {
        queue_.changed.wait(lock);
      }
    }
  }

  const std::chrono::steady_clock::time_point start_;
  TimerQueue queue_;
  bool stop_ = false;  // guarded by queue_.mu
  std::thread thread_;
};

std::mutex current_mu;
// Never destroyed: a device still open at exit keeps using its clock.
std::shared_ptr<WaveClock>& Current() {
  static auto* clock = new std::shared_ptr<WaveClock>;
  return *clock;
}

}  // namespace

std::shared_ptr<WaveClock> MakeRealWaveClock() { return std::make_shared<RealWaveClock>(); }

std::shared_ptr<WaveClock> CurrentWaveClock() {
  std::lock_guard lock(current_mu);
  // Started on first use, so a program that never plays runs no clock thread.
  if (!Current()) Current() = MakeRealWaveClock();
  return Current();
}

void SetWaveClock(std::shared_ptr<WaveClock> clock) {
  std::lock_guard lock(current_mu);
  Current() = std::move(clock);
}

}  // namespace audio
