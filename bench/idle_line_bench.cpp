// An open line that nothing happens on should cost nothing: the component
// opens device 0 of the simulated line and the main thread idles in the
// console's loop, while the process's CPU time is read over the whole wait.
// Anything that polls (a message thread, the service, the queue) shows up
// as CPU time and as wake-ups. Aim: under 0.1% of one core.
//
// TELMORA_IDLE_SECONDS shortens the wait (default 10).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "component/mkTAPI.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/sim_control.h"

namespace {

using Clock = std::chrono::steady_clock;

double IdleSeconds() {
  const char* text = std::getenv("TELMORA_IDLE_SECONDS");
  const double seconds = text ? std::atof(text) : 10.0;
  return seconds > 0 ? seconds : 10.0;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every thread's voluntary context switches: each is a thread going to sleep
// after it woke, so an idle process should have next to none.
long Wakeups() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// The console face's loop until the deadline: sleep on the main thread's
// queue, dispatch what arrives.
void IdleInConsoleLoop(Clock::time_point until) {
  MSG msg;
  for (;;) {
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    WaitForSingleObject(platform::QueueEventForCurrentThread(), static_cast<DWORD>(left));
  }
}

void BM_IdleOpenLine(benchmark::State& state) {
  TTestHome home;
  TScriptedUIScope ui;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.controlSocket = false;  // nothing outside the process
  telephony::sim::Control::Install(config);
  {
    TmkTAPI tapi(nullptr);
    long dispatched = 0;
    tapi.OnCallInfoEvent = TCallInfoEvent::FromCallable([&](LINEMESSAGE*, LINECALLINFO*) { ++dispatched; });
    unsigned long device = 0;
    if (!tapi.OpenDevice(device, false, true)) {
      state.SkipWithError("device 0 of the simulated line did not open");
    } else {
      // What opening itself reports is not idle time.
      IdleInConsoleLoop(Clock::now() + std::chrono::milliseconds(200));
      const double seconds = IdleSeconds();
      for (auto _ : state) {
        const long wakeups0 = Wakeups(), dispatched0 = dispatched;
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        IdleInConsoleLoop(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        state.counters["wakeups_per_s"] = static_cast<double>(Wakeups() - wakeups0) / wall;
        state.counters["messages"] = static_cast<double>(dispatched - dispatched0);
      }
    }
    tapi.CloseDevice();
    if (ui->BoxCount() > 0) state.SkipWithError(("a box: " + ui->Boxes()[0].text).c_str());
  }
  telephony::sim::Control::Reset();
}
BENCHMARK(BM_IdleOpenLine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
