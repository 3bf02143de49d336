// From the line service posting a message to the window's log holding its
// line: the service signals the registration, the message thread takes the
// message and hands it to the main thread, the component's dispatch raises
// its call-information event and TForm1 appends the decoded line to its
// memo. Measured in the console's main loop and in Qt's, each beside a bare
// two-thread condition-variable round trip sampled in the same run, since
// the path is one such round trip (main thread to message thread and back)
// plus whatever our layers add. The aim is a ratio under 1.2.
//
// In the same run, a digit's end: the service posts LINE_MONITORDIGITS with
// LINEDIGITMODE_DTMFEND (as a line does once an RFC 4733 end packet or the
// end of an in-band tone is known) and the time runs until the window's
// "Digit ended" line is in the log, which comes before the message's
// generic line. What the line's detector takes to know that a tone ended is
// the provider's and not in this figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/FormTAPIMain.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/digit_source.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

#ifdef TELMORA_WITH_QT
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/qt/main_loop.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Times any thread of the process went to sleep: a hand-over that wakes
// threads it does not need shows here as more than the two of a round trip.
long ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

double MicrosSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Two threads passing a turn back and forth through one condition variable:
// the least any hand-over to another thread and back can cost here.
class BareRoundTrip {
 public:
  BareRoundTrip()
      : peer_([this] {
          std::unique_lock lock(mutex_);
          for (;;) {
            turn_.wait(lock, [this] { return pinged_ || stop_; });
            if (stop_) return;
            pinged_ = false;
            ponged_ = true;
            turn_.notify_all();
          }
        }) {}
  ~BareRoundTrip() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    turn_.notify_all();
    peer_.join();
  }
  double SampleMicros() {
    const auto t0 = Clock::now();
    std::unique_lock lock(mutex_);
    pinged_ = true;
    turn_.notify_all();
    turn_.wait(lock, [this] { return ponged_; });
    ponged_ = false;
    return MicrosSince(t0);
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  bool pinged_ = false;
  bool ponged_ = false;
  bool stop_ = false;
  std::thread peer_;
};

// The window with its component opened on device 0 of the simulated line.
class LogRig {
 public:
  LogRig() {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.controlSocket = false;  // nothing outside the process
    telephony::sim::Control::Install(config);
    // As the Open command sets them on a voice device.
    form_.mkTAPI->SetPrivileges(LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER);
    form_.mkTAPI->SetMediaModes(LINEMEDIAMODE_INTERACTIVEVOICE);
    unsigned long device = 0;
    opened_ = form_.mkTAPI->OpenDevice(device, false, true);
    form_.memoTAPI->Lines.OnChange = [this] {
      const TStrings& lines = form_.memoTAPI->Lines;
      if (lines.Count() > 0 && lines.Strings(lines.Count() - 1).rfind("Digit ended: ", 0) == 0)
        digitLineAt_ = Clock::now();
      if (onLine) onLine();
    };
  }
  ~LogRig() {
    form_.mkTAPI->CloseDevice();
    telephony::sim::Control::Reset();
  }
  bool Opened() const { return opened_; }
  // The service sends a device-specific message to every line open on device 0.
  bool Post() { return telephony::InjectLineMessage(0, LINE_DEVSPECIFIC, 1, 2, 3) == 1; }
  // A digit's end, as a line reports it: its own line, then the generic one.
  bool PostDigitEnd() {
    return telephony::InjectLineMessage(0, LINE_MONITORDIGITS,
                                        telephony::DigitParam('5', telephony::DigitSource::Rfc4733),
                                        LINEDIGITMODE_DTMFEND, 0) == 1;
  }
  Clock::time_point DigitLineAt() const { return digitLineAt_; }
  long Lines() const { return form_.memoTAPI->Lines.Count(); }

  std::function<void()> onLine;

 private:
  TTestHome home_;
  TScriptedUIScope ui_;
  TForm1 form_{nullptr};
  bool opened_ = false;
  Clock::time_point digitLineAt_{};
};

// A line that never comes ends the run instead of hanging it.
constexpr auto kLineDeadline = std::chrono::seconds(5);

// The console face's loop: sleep on the main thread's queue, dispatch what
// arrives.
bool ConsoleLoopUntil(LogRig& rig, long lines) {
  const auto deadline = Clock::now() + kLineDeadline;
  MSG msg;
  while (rig.Lines() < lines) {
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

double Percentile(std::vector<double> values, int percent) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

// The bare round trip is sampled first, as often as the path will be: taken
// in turns with the path, it would meet the message thread still returning
// from its hand-over and measure that collision instead.
template <class WaitForLine>
void MeasureLatency(benchmark::State& state, LogRig& rig, WaitForLine waitForLine) {
  if (!rig.Opened()) {
    state.SkipWithError("device 0 of the simulated line did not open");
    return;
  }
  std::vector<double> path, roundTrip;
  long bareSwitches = 0;
  {
    BareRoundTrip bare;
    const long switches0 = ContextSwitches();
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i) roundTrip.push_back(bare.SampleMicros());
    bareSwitches = ContextSwitches() - switches0;
  }
  const long switches0 = ContextSwitches();
  for (auto _ : state) {
    const long target = rig.Lines() + 1;
    const auto t0 = Clock::now();
    if (!rig.Post()) {
      state.SkipWithError("the line service did not reach the open line");
      return;
    }
    if (!waitForLine(target)) {
      state.SkipWithError("the log line did not arrive");
      return;
    }
    const double micros = MicrosSince(t0);
    state.SetIterationTime(micros / 1e6);
    path.push_back(micros);
  }
  if (path.empty()) return;
  // The digit's end after the hand-over's samples, as many of them, so
  // that neither meets the other's message still on its way.
  std::vector<double> digit;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const long target = rig.Lines() + 2;
    const auto t0 = Clock::now();
    if (!rig.PostDigitEnd() || !waitForLine(target) || rig.DigitLineAt() < t0) {
      state.SkipWithError("the digit's line did not arrive");
      return;
    }
    digit.push_back(std::chrono::duration<double, std::micro>(rig.DigitLineAt() - t0).count());
  }
  state.counters["digit_end_median_us"] = Percentile(digit, 50);
  state.counters["digit_end_p99_us"] = Percentile(digit, 99);
  const double samples = static_cast<double>(path.size());
  state.counters["sleeps_per_line"] = static_cast<double>(ContextSwitches() - switches0) / samples;
  state.counters["bare_sleeps_per_trip"] = static_cast<double>(bareSwitches) / static_cast<double>(roundTrip.size());
  const double median = Percentile(path, 50), bareMedian = Percentile(roundTrip, 50);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = Percentile(path, 99);
  state.counters["bare_median_us"] = bareMedian;
  state.counters["bare_p99_us"] = Percentile(roundTrip, 99);
  state.counters["ratio"] = median / bareMedian;
}

void BM_LogLatency_ConsoleLoop(benchmark::State& state) {
  LogRig rig;
  MeasureLatency(state, rig, [&](long target) { return ConsoleLoopUntil(rig, target); });
}
BENCHMARK(BM_LogLatency_ConsoleLoop)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

#ifdef TELMORA_WITH_QT
void BM_LogLatency_WindowLoop(benchmark::State& state) {
  qtview::MainLoop::Install();
  {
    LogRig rig;
    MeasureLatency(state, rig, [&](long target) {
      QEventLoop loop;
      rig.onLine = [&] {
        if (rig.Lines() >= target) loop.quit();
      };
      QTimer::singleShot(kLineDeadline, &loop, &QEventLoop::quit);
      if (rig.Lines() < target) loop.exec();
      rig.onLine = nullptr;
      return rig.Lines() >= target;
    });
  }
  qtview::MainLoop::Remove();
}
BENCHMARK(BM_LogLatency_WindowLoop)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef TELMORA_WITH_QT
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
