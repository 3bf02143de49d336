// Drives whole calls through an open component on the simulated line with
// a manual clock, for the soak test and the soak benchmark: what a long run
// must not accumulate is counted before and after.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

#include "component/mkTAPI.h"
#include "platform/error.h"
#include "platform/os/kernel.h"
#include "platform/testing/pump.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

namespace soak {

struct Counts {
  std::size_t callHandles = 0;
  std::size_t registrations = 0;
  std::size_t kernelHandles = 0;
  bool operator==(const Counts&) const = default;
};

inline Counts Now() {
  Counts c;
  const auto snapshot = telephony::Snapshot();
  for (const auto& call : snapshot.calls) c.callHandles += call.handles.size();
  c.registrations = snapshot.registrations.size();
  c.kernelHandles = platform::LiveHandleCount();
  return c;
}

// TELMORA_SOAK_CALLS, else the fallback.
inline int CallsFromEnv(int fallback) {
  const char* text = std::getenv("TELMORA_SOAK_CALLS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

class CallSoak {
 public:
  // Installs the simulated line on a manual clock and opens device 0.
  CallSoak() {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.manualClock = true;
    config.controlSocket = false;
    telephony::sim::Control::Install(config);
    telephony::sim::Control::WaitIdle();
    tapi_.OnCallOfferingEvent = TCallOfferingEvent::FromCallable([this](HCALL h, int, int) { offered_ = h; });
    tapi_.OnCallConnectedEvent = TCallConnectedEvent::FromCallable(
        [this](AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL h) { connected_ = h; });
    tapi_.OnCallDisconnectedEvent = TCallDisconnectedEvent::FromCallable([this](HCALL h) { disconnected_ = h; });
    unsigned long device = 0;
    opened_ = tapi_.OpenDevice(device, false, true);
  }
  // The line closes before the service goes: resetting the service ends the
  // registration, and a message thread still waiting on its event would
  // fail that wait and report it in a box.
  ~CallSoak() {
    tapi_.CloseDevice();
    telephony::sim::Control::Reset();
  }
  CallSoak(const CallSoak&) = delete;
  CallSoak& operator=(const CallSoak&) = delete;

  bool Opened() const { return opened_; }
  TmkTAPI& Component() { return tapi_; }

  // Offered, answered, hung up by the far end, released at idle.
  bool Incoming() {
    Reset();
    using telephony::sim::Control;
    if (!Accepted([] { Control::Ring(0, "Ann", "5551234"); }) || !Control::WaitIdle()) return false;
    if (!PumpMainQueueUntil([&] { return offered_ != 0; })) return false;
    unsigned long call = offered_;
    if (tapi_.AnswerTheLine(call) <= 0) return false;
    if (!Elapse(200) || !PumpMainQueueUntil([&] { return connected_ == call; })) return false;
    if (!Accepted([] { Control::HangUp(0); }) || !Control::WaitIdle() || !Elapse(50)) return false;
    return PumpMainQueueUntil([&] { return disconnected_ == call; });
  }

  // Placed, answered by the far end after its rings, dropped by us.
  bool Outgoing() {
    Reset();
    unsigned long call = 0;
    if (!tapi_.MakeACall("", "5551234", 1, false, 0, &call)) return false;
    if (!Elapse(50) || !PumpMainQueueUntil([&] { return call != 0; })) return false;
    if (!Elapse(300 + 1200 + 500 + 8000) || !PumpMainQueueUntil([&] { return connected_ == call; })) return false;
    if (tapi_.CloseCall(call) <= 0 || !Elapse(100) || !Elapse(50)) return false;
    return PumpMainQueueUntil([&] { return disconnected_ == call; });
  }

 private:
  void Reset() { offered_ = connected_ = disconnected_ = 0; }
  // A refused far-end command ends the round as a failure, not the program.
  template <class Command>
  static bool Accepted(Command command) {
    try {
      command();
      return true;
    } catch (const platform::Error&) {
      return false;
    }
  }
  static bool Elapse(double ms) {
    telephony::sim::Control::Advance(ms);
    return telephony::sim::Control::WaitIdle();
  }

  TmkTAPI tapi_{nullptr};
  bool opened_ = false;
  HCALL offered_ = 0, connected_ = 0, disconnected_ = 0;
};

}  // namespace soak
