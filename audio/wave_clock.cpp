// Real time: one thread runs the timers of every open device.
#include <mutex>
#include <thread>

#include "audio/timer_queue.h"
#include "audio/wave_clock.h"

namespace audio {
namespace {

class RealWaveClock final : public WaveClock {
 public:
  RealWaveClock() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->Run(); });
  }
  ~RealWaveClock() override {
    {
      std::lock_guard lock(state_->queue.mu);
      state_->stop = true;
      state_->queue.changed.notify_all();
    }
    // The last device to let go of the clock may do so from inside one of
    // the clock's own timers; that thread cannot wait for itself, so it is
    // left to finish on its own, holding the state it still runs on.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  WaveTime Now() override { return state_->Now(); }
  WaveTimer At(WaveTime when, std::function<void()> fn) override { return state_->queue.Add(when, std::move(fn)); }
  void Cancel(WaveTimer timer) override { state_->queue.Cancel(timer); }

 private:
  struct State {
    WaveTime Now() const { return std::chrono::duration_cast<WaveTime>(std::chrono::steady_clock::now() - start); }
    void Run() {
      std::unique_lock lock(queue.mu);
      while (!stop) {
        lock.unlock();
        const bool ran = queue.RunOne(Now()).has_value();
        lock.lock();
        if (stop) break;
        if (ran) continue;
        // Holding the lock from the look to the wait: a timer added meanwhile
        // notifies only once we wait, so it is not missed.
        if (const auto next = queue.EarliestLocked()) {
          queue.changed.wait_until(lock, start + *next);
        } else {
          queue.changed.wait(lock);
        }
      }
    }

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    TimerQueue queue;
    bool stop = false;  // guarded by queue.mu
  };

  const std::shared_ptr<State> state_;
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
