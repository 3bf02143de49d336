// The simulated line provider: the devices of a Config and a scripted far
// end that rings, answers, hangs up and listens, paced by a Scheduler.
//
// Everything the far end does runs as a task on the scheduler's worker; a
// task decides under the provider's lock and reports to the service after
// releasing it, so the service's lock and the provider's are never held in
// the opposite order.
//
// The far end's incoming side lives in sim_incoming.cpp, its outgoing side in
// sim_outgoing.cpp, digits and tones both ways in sim_listening.cpp, the
// voice menu in sim_menu.cpp, the test levers in sim_levers.cpp, hold and
// transfer in sim_hold.cpp; the rest is here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/dsp/dtmf_generator.h"
#include "telephony/line_provider.h"
#include "telephony/sim/command_refused.h"
#include "telephony/sim/config.h"
#include "telephony/sim/far_end_log.h"
#include "telephony/sim/number_pattern.h"
#include "telephony/sim/scheduler.h"
#include "telephony/sim/sim_audio.h"

namespace telephony::sim {

class ControlSocket;

class SimProvider : public LineProvider {
 public:
  explicit SimProvider(Config config, std::string configError = {});
  ~SimProvider() override;

  // LineProvider
  DWORD ServiceVersion() const override;
  std::vector<LineDeviceInfo> Devices() const override;
  void Start(LineEvents& events) override;
  void Stop() override;
  LONG Open(DWORD device, DWORD privileges, DWORD mediaModes) override;
  LONG MakeCall(DWORD device, CallKey call, DWORD requestId, const OutgoingCall& request) override;
  LONG Answer(CallKey call, DWORD requestId) override;
  LONG Drop(CallKey call, DWORD requestId) override;
  LONG GenerateTone(CallKey call, DWORD toneMode, DWORD durationMs) override;
  LONG GenerateDigits(CallKey call, const std::string& digits, DWORD durationMs) override;
  LONG Hold(CallKey call, DWORD requestId) override;
  LONG Unhold(CallKey call, DWORD requestId) override;
  LONG BlindTransfer(CallKey call, DWORD requestId, const std::string& address) override;
  LONG CheckGetID(DWORD device, const std::string& deviceClass) override;
  LONG RequestMakeCall(const std::string& address, const std::string& appName, const std::string& calledParty,
                       const std::string& comment) override;

  // The far end, driven from outside. Throw CommandRefused when they cannot.
  void Ring(const IncomingCall& call);
  void HangUp(DWORD device);
  // The far end presses digits (valid, see DigitsProblem) in the device's
  // connected call, before the rest of what it is saying.
  void PressDigits(DWORD device, const std::string& digits, int onMs, int offMs);

  // Test levers.
  void SetRefusal(DWORD device, Op op, LONG code);      // synchronous refusal; 0 clears
  void SetReplyResult(DWORD device, Op op, LONG code);  // LINE_REPLY result; 0 clears
  void SetTimings(DWORD device, const Timings& timings);
  Scheduler& Clock() { return scheduler_; }
  FarEndLog& Log() { return log_; }
  // The audio of the devices' wave devices; null until the provider runs.
  SimAudio* Audio() const { return audio_.get(); }
  const Config& GetConfig() const { return config_; }
  const std::string& ConfigError() const { return configError_; }
  // Why the control socket does not listen; empty while it does.
  const std::string& SocketDownReason() const { return socketDown_; }

 private:
  enum class Phase { Ringing, Dialing, Connected, Held, Disconnected };
  // What the line sends into a call: one tone or one run of digits at a
  // time; a new one, or the call's end, cancels it.
  struct Sending {
    std::uint64_t id = 0;
    bool active = false;
    std::shared_ptr<audio::dsp::DtmfGenerator> digits;  // null: a tone
    std::string pending;                                // not yet queued in digits
  };
  struct MenuState {
    enum class Phase { Off, Waiting, Replying } phase = Phase::Off;
    std::string entry;
    double deadline = 0;   // bench ms; 0 until the prompt has been said
    double saidSince = 0;  // Replying: when the reply was all said; 0 before
  };
  // What the last step of a call's listening found, for the next one.
  struct Earful {
    bool quiet = false;
    bool said = false;
    std::uint64_t wakes = 0;
    std::string farEnd;
  };
  struct FarCall {
    CallKey key = 0;
    DWORD device = 0;
    bool incoming = false;
    Phase phase = Phase::Ringing;
    std::uint64_t epoch = 0;  // timers of an older phase find it changed and do nothing
    IncomingCall in;
    OutgoingRule rule;
    std::string number;
    CallDetails details;
    int rings = 0;
    bool listening = false;   // a step of the call's listening is due
    std::uint64_t wakes = 0;  // the far end was given something to say
    Sending sending;
    MenuState menu;
  };
  // Reports to the service, made after the lock is released.
  using Emits = std::vector<std::function<void(LineEvents&)>>;
  using Step = std::function<void(Emits&)>;

  // Hold, unhold and transfer: a connected call changes phase after the
  // device's answer time (sim_hold.cpp).
  LONG HoldRequest(CallKey key, DWORD requestId, Phase from, std::function<void(FarCall&, Emits&)> change);
  // Schedules step to run under the lock, then its reports without it.
  void Later(double delayMs, Step step);
  FarCall* Find(CallKey key, std::uint64_t epoch);
  LONG Forced(const std::map<std::pair<DWORD, Op>, LONG>& table, DWORD device, Op op) const;
  const Timings& TimingsOf(DWORD device) const { return timings_[device]; }
  DWORD DeviceOf(CallKey key) const;

  void RingLocked(const IncomingCall& call);
  void Offer(FarCall& call, Emits& out);
  void RingOnce(CallKey key, std::uint64_t epoch, int count, Emits& out);
  void PlaceCall(CallKey key, DWORD requestId, Emits& out);
  void Progress(CallKey key, std::uint64_t epoch, DWORD state, Emits& out);
  void Ringback(CallKey key, std::uint64_t epoch, Emits& out);
  void Connect(FarCall& call, Emits& out);
  void Disconnect(FarCall& call, DWORD mode, Emits& out);
  void FarHangUp(FarCall& call, Emits& out);
  // A connected call's audio ends: the script stops, what it heard is saved,
  // what the line was sending is cancelled.
  void EndAudio(FarCall& call, Emits& out);

  // Listening, both ways, in steps of SimAudio::kStepMs while there is
  // anything to say, send or wait for (sim_listening.cpp).
  void Listen(FarCall& call);
  void ListenStep(CallKey key, std::uint64_t epoch, const Earful& last, Emits& out);
  FarCall* ConnectedOn(DWORD device);
  // A new sending replaces the one in progress; its end is reported later.
  std::uint64_t ReplaceSending(FarCall& call);
  void CancelSending(FarCall& call, Emits& out);

  // The voice menu (sim_menu.cpp).
  void MenuHears(FarCall& call, const Earful& last, Emits& out);
  void MenuSays(FarCall& call, const Speech& speech, Emits& out);

  Config config_;
  std::string configError_;
  std::vector<Timings> timings_;
  Scheduler scheduler_;
  FarEndLog log_;
  LineEvents* events_ = nullptr;
  std::unique_ptr<ControlSocket> socket_;
  std::string socketDown_;

  mutable std::mutex mu_;
  std::map<CallKey, FarCall> calls_;
  std::map<std::pair<DWORD, Op>, LONG> refusals_;
  std::map<std::pair<DWORD, Op>, LONG> replies_;

  // Last, so it is gone before the calls it asks about.
  std::unique_ptr<SimAudio> audio_;
};

}  // namespace telephony::sim
