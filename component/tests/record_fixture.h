// Recording on the simulated line: an open component with a connected
// call, a wave clock that moves only when told, and a script whose steps
// run on the main thread inside RecordASound's own pumping. A step that
// moves the clock posts its buffers' notifications before the next step
// is posted, so each step sees every buffer that came before it. Shared by
// the recording tests and the recording benchmark; no test framework here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave_clock.h"
#include "component/mkTAPI.h"
#include "platform/os/messages.h"
#include "platform/testing/pump.h"
#include "telephony/sim/current.h"
#include "telephony/sim/sim_control.h"
#include "telephony/sim/sim_provider.h"

namespace rectest {

constexpr DWORD kDevice = 0;
constexpr std::size_t kSamplesPerSecond = 8000;

// Loud, never repeating within a recording, and different in every byte
// position: a slip, a loss or a repeat of any sample shows.
inline std::int16_t Said(std::size_t i) {
  return static_cast<std::int16_t>((static_cast<std::uint32_t>(i) * 2654435761u) >> 16);
}
inline std::vector<std::int16_t> Speech(std::size_t from, std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = Said(from + i);
  return samples;
}

// The manual clock, telling once (per Arm) when a device first sets a timer:
// the moment the recording's input has started.
class StartTellingClock final : public audio::WaveClock {
 public:
  audio::WaveTime Now() override { return inner_.Now(); }
  audio::WaveTimer At(audio::WaveTime when, std::function<void()> fn) override {
    // The timer is in place before anyone hears of the start: a step that
    // moves the clock at once must find it there.
    const audio::WaveTimer timer = inner_.At(when, std::move(fn));
    std::function<void()> started;
    {
      std::lock_guard lock(mu_);
      started.swap(onStart_);
    }
    if (started) started();
    return timer;
  }
  void Cancel(audio::WaveTimer timer) override { inner_.Cancel(timer); }
  void Arm(std::function<void()> onStart) {
    std::lock_guard lock(mu_);
    onStart_ = std::move(onStart);
  }
  void Advance(std::chrono::microseconds by) { inner_.Advance(by); }

 private:
  audio::ManualWaveClock inner_;
  std::mutex mu_;
  std::function<void()> onStart_;
};

// Steps run one per message on the main thread, starting when the input
// starts. A watchdog ends a recording the steps left running, so a fault
// fails the test instead of hanging it.
class Script {
 public:
  explicit Script(StartTellingClock& clock, std::function<void()> rescue) : rescue_(std::move(rescue)) {
    window_ = AllocateHWnd([this](UINT message, WPARAM, LPARAM) { return Run(message); });
    clock.Arm([w = window_] { PostMessage(w, kStep, 0, 0); });
    watchdog_ = std::thread([this, w = window_] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return over_; })) PostMessage(w, kRescue, 0, 0);
    });
  }
  ~Script() {
    {
      std::lock_guard lock(mu_);
      over_ = true;
    }
    cv_.notify_all();
    watchdog_.join();
    DeallocateHWnd(window_);
  }
  Script& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  bool Rescued() const { return rescued_; }
  std::size_t StepsRun() const { return next_; }

 private:
  static constexpr UINT kStep = WM_APP + 17;
  static constexpr UINT kRescue = WM_APP + 18;
  LRESULT Run(UINT message) {
    if (message == kRescue) {
      rescued_ = true;
      rescue_();
    } else if (message == kStep && next_ < steps_.size()) {
      steps_[next_++]();
      if (next_ < steps_.size()) PostMessage(window_, kStep, 0, 0);
    }
    return 0;
  }

  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
  std::function<void()> rescue_;
  bool rescued_ = false;
  HWND window_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool over_ = false;
  std::thread watchdog_;
};

// The simulated line with device 0 opened by the component.
class RecordLine {
 public:
  RecordLine() {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.manualClock = true;
    config.controlSocket = false;
    telephony::sim::Control::Install(config);
    telephony::sim::Control::WaitIdle();
    audio::SetWaveClock(clock_);
    tapi_.OnCallOfferingEvent = TCallOfferingEvent::FromCallable([this](HCALL h, int, int) { offered_ = h; });
    tapi_.OnCallConnectedEvent = TCallConnectedEvent::FromCallable(
        [this](AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL h) { connected_ = h; });
    tapi_.OnCallDisconnectedEvent = TCallDisconnectedEvent::FromCallable([this](HCALL h) {
      disconnected_ = h;
      // What the dispatch had done by the time it told the owner.
      stateAtDisconnect_ = tapi_.RecordingState();
    });
    unsigned long device = kDevice;
    opened_ = tapi_.OpenDevice(device, false, true);
  }
  ~RecordLine() {
    tapi_.CloseDevice();
    telephony::sim::Control::Reset();
    audio::SetWaveClock(nullptr);
  }
  RecordLine(const RecordLine&) = delete;
  RecordLine& operator=(const RecordLine&) = delete;

  bool Opened() const { return opened_; }

  // Rings, answers and waits for the connection; 0 when that fails.
  unsigned long Connect() {
    using telephony::sim::Control;
    Control::Ring(kDevice, "Ann", "5551234");
    if (!Control::WaitIdle() || !PumpMainQueueUntil([&] { return offered_ != 0; })) return 0;
    unsigned long call = offered_;
    if (tapi_.AnswerTheLine(call) <= 0) return 0;
    Elapse(200);
    if (!PumpMainQueueUntil([&] { return connected_ == call; })) return 0;
    return call;
  }
  // The far end hangs up; its idle state reaches the dispatch once the
  // main thread pumps again.
  void HangUp() {
    telephony::sim::Control::HangUp(kDevice);
    telephony::sim::Control::WaitIdle();
    Elapse(50);
  }
  static void Elapse(double ms) {
    telephony::sim::Control::Advance(ms);
    telephony::sim::Control::WaitIdle();
  }

  void Say(std::vector<std::int16_t> samples) {
    telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
      if (p && p->Audio()) p->Audio()->Say(kDevice, std::move(samples));
    });
  }
  // Drops whatever the far end had still to say.
  void SayNow(std::vector<std::int16_t> samples) {
    telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
      if (p && p->Audio()) p->Audio()->SayNow(kDevice, std::move(samples));
    });
  }
  void AdvanceMs(long ms) { clock_->Advance(std::chrono::milliseconds(ms)); }

  StartTellingClock& Clock() { return *clock_; }
  HCALL Disconnected() const { return disconnected_; }
  int StateAtDisconnect() const { return stateAtDisconnect_; }

  // The component, with a look at its recording's state.
  class Component : public TmkTAPI {
   public:
    Component() : TmkTAPI(nullptr) {}
    int RecordingState() const { return FSoundThread ? FSoundThread->RecordState() : -1; }
  };
  Component& Tapi() { return tapi_; }

 private:
  std::shared_ptr<StartTellingClock> clock_ = std::make_shared<StartTellingClock>();
  Component tapi_;
  bool opened_ = false;
  HCALL offered_ = 0, connected_ = 0, disconnected_ = 0;
  int stateAtDisconnect_ = -1;
};

inline std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline DWORD Dword(const std::vector<char>& b, std::size_t at) {
  DWORD v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Why a file of `fileSize` bytes starting with `b` (46 bytes at least) is
// not the 8 kHz mono 16-bit PCM file a recording writes, with a 46-byte
// header whose chunk sizes match the length; "" when it is.
inline std::string HeaderFault(const std::vector<char>& b, std::size_t fileSize) {
  if (b.size() < 46 || fileSize < 46) return "shorter than the header: " + std::to_string(fileSize);
  const WAVEFORMATEX line{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  if (std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) return "no RIFF WAVE";
  if (std::memcmp(b.data() + 12, "fmt ", 4) || Dword(b, 16) != 18) return "no 18-byte fmt chunk";
  if (std::memcmp(b.data() + 20, &line, 18)) return "not the line's format";
  if (std::memcmp(b.data() + 38, "data", 4)) return "no data chunk";
  if (Dword(b, 42) != fileSize - 46)
    return "data size " + std::to_string(Dword(b, 42)) + " in a file of " + std::to_string(fileSize);
  if (Dword(b, 4) != fileSize - 8) return "RIFF size " + std::to_string(Dword(b, 4));
  return "";
}
inline std::string WavFault(const std::vector<char>& b) { return HeaderFault(b, b.size()); }

// Index of the first sample that differs from what the far end said from
// `from` on, or -1 when all match.
inline long FirstMismatch(const char* bytes, std::size_t sampleCount, std::size_t from) {
  for (std::size_t i = 0; i < sampleCount; ++i) {
    std::int16_t s;
    std::memcpy(&s, bytes + 2 * i, 2);
    if (s != Said(from + i)) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace rectest
