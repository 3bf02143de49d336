// Opening and closing the line over and over while the service keeps
// sending messages to it: the time of one open-and-close cycle, and, after
// the last cycle, whether every registration, line, kernel handle and
// thread the cycles made has gone again. A leak fails the run, and so does
// any error box: a close that races a message must not end in one.
//
// TELMORA_OPEN_CLOSE_CYCLES sets the number of cycles (default 1000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "component/mkTAPI.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

namespace {

using Clock = std::chrono::steady_clock;

benchmark::IterationCount Cycles() {
  const char* text = std::getenv("TELMORA_OPEN_CLOSE_CYCLES");
  const long cycles = text ? std::atol(text) : 1000;
  return cycles > 0 ? cycles : 1000;
}

// Messages per cycle; some reach the open line, some land while it closes.
constexpr int kBurst = 8;

// Sends a burst of messages to device 0 each time it is asked to, from its
// own thread, so they meet the open and the close wherever they happen to be.
class MessageSource {
 public:
  MessageSource()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          for (;;) {
            wake_.wait(lock, [this] { return asked_ > sent_ || stop_; });
            if (stop_) return;
            lock.unlock();
            for (int i = 0; i < kBurst; ++i) telephony::InjectLineMessage(0, LINE_DEVSPECIFIC, 1, 2, 3);
            lock.lock();
            ++sent_;
            wake_.notify_all();
          }
        }) {}
  ~MessageSource() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Waits (bounded) for the previous burst first, so bursts never pile up.
  bool Ask() {
    std::unique_lock lock(mutex_);
    if (!WaitSent(lock)) return false;
    ++asked_;
    wake_.notify_all();
    return true;
  }
  bool WaitSent() {
    std::unique_lock lock(mutex_);
    return WaitSent(lock);
  }

 private:
  bool WaitSent(std::unique_lock<std::mutex>& lock) {
    return wake_.wait_for(lock, std::chrono::seconds(5), [this] { return sent_ == asked_; });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  long asked_ = 0;
  long sent_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Serves the main thread's queue until `done` holds or the bound passes.
template <class Done>
bool PumpUntil(Done done) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  MSG msg;
  while (!done()) {
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      DispatchMessage(&msg);
    } else if (Clock::now() > deadline) {
      return false;
    } else {
      WaitForSingleObject(platform::QueueEventForCurrentThread(), 100);
    }
  }
  return true;
}

long ThreadCount() {
  long threads = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

struct Held {
  std::size_t registrations = 0, lines = 0, handles = 0;
  long threads = 0;
};

Held HeldNow() {
  const telephony::ServiceSnapshot service = telephony::Snapshot();
  return {service.registrations.size(), service.lines.size(), platform::LiveHandleCount(), ThreadCount()};
}

std::string Leaks(const Held& before, const Held& after) {
  std::string text;
  auto check = [&](const char* what, long was, long is) {
    if (is > was) text += std::string(text.empty() ? "left over:" : ",") + " " + std::to_string(is - was) + " " + what;
  };
  check("registration(s)", static_cast<long>(before.registrations), static_cast<long>(after.registrations));
  check("line(s)", static_cast<long>(before.lines), static_cast<long>(after.lines));
  check("kernel handle(s)", static_cast<long>(before.handles), static_cast<long>(after.handles));
  check("thread(s)", before.threads, after.threads);
  return text;
}

void BM_OpenCloseWhileMessagesFlow(benchmark::State& state) {
  TTestHome home;
  TScriptedUIScope ui;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.controlSocket = false;  // nothing outside the process
  telephony::sim::Control::Install(config);
  {
    MessageSource source;
    TmkTAPI tapi(nullptr);
    long dispatched = 0;
    tapi.OnCallInfoEvent = TCallInfoEvent::FromCallable([&](LINEMESSAGE*, LINECALLINFO*) { ++dispatched; });
    // One cycle: open, see a message of the burst arrive, close.
    auto cycle = [&]() -> const char* {
      unsigned long device = 0;
      if (!tapi.OpenDevice(device, false, true)) return "device 0 of the simulated line did not open";
      const long seen = dispatched;
      if (!source.Ask() || !PumpUntil([&] { return dispatched > seen; })) {
        tapi.CloseDevice();
        return "no message reached the open line";
      }
      // The rest of the burst is still arriving as the line closes.
      tapi.CloseDevice();
      return nullptr;
    };
    // What the first open starts for good (the service's own threads, say)
    // is counted in; a leak of the cycles grows with every cycle regardless.
    const char* failed = cycle();
    source.WaitSent();
    const Held before = HeldNow();
    const long warmUp = dispatched;
    for (auto _ : state) {
      if (failed || (failed = cycle())) {
        state.SkipWithError(failed);
        break;
      }
    }
    source.WaitSent();
    state.counters["messages_per_cycle"] =
        benchmark::Counter(static_cast<double>(dispatched - warmUp), benchmark::Counter::kAvgIterations);
    std::string faults = Leaks(before, HeldNow());
    if (ui->BoxCount() > 0) faults += (faults.empty() ? "" : "; ") + ("a box: " + ui->Boxes()[0].text);
    if (!faults.empty()) state.SkipWithError(faults.c_str());
  }
  telephony::sim::Control::Reset();
}
BENCHMARK(BM_OpenCloseWhileMessagesFlow)->Iterations(Cycles())->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
