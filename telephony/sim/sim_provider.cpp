/*
 * Implements the simulated provider's lifecycle, its scheduling primitive and the call endings
 * shared by the incoming and outgoing sides. Service requests lock mu_, return any synchronous
 * refusal from refusals_, and schedule the rest through Later. Each scheduled step runs on the
 * scheduler's worker under mu_ and collects its reports in an Emits list. Those reports are
 * delivered to the LineEvents given to Start only after the lock is released. A FarCall's epoch is
 * bumped at each phase change, so timers armed for an earlier phase find no call and do nothing.
 */
#include "telephony/sim/sim_provider.h"

#include "platform/os/kernel.h"
#include "telephony/sim/control_socket.h"
#include "telephony/sim/current.h"
#include "telephony/sim/names.h"

namespace telephony::sim {

SimProvider::SimProvider(Config config, std::string configError)
    : config_(std::move(config)),
      configError_(std::move(configError)),
      scheduler_(config_.timeScale, config_.manualClock) {
  // timings_ holds one copy per device, indexed like config_.devices; TimingsOf reads from here
  // rather than from the config.
  for (const auto& device : config_.devices) timings_.push_back(device.timings);
}

SimProvider::~SimProvider() { Stop(); }

DWORD SimProvider::ServiceVersion() const { return config_.serviceVersion; }

std::vector<LineDeviceInfo> SimProvider::Devices() const {
  std::vector<LineDeviceInfo> devices;
  for (const auto& device : config_.devices) {
    devices.push_back(device.info);
    // Every device is advertised with hold and transfer, whatever its configured info says.
    devices.back().holdAndTransfer = true;
  }
  return devices;
}

void SimProvider::Start(LineEvents& events) {
  events_ = &events;
  // Wave devices are registered while the provider runs, so a replaced
  // provider's ids are free again for the next one.
  audio_ = std::make_unique<SimAudio>(
      [this](DWORD device) -> CallKey {
        // Yields the first connected call on the device in key order, or 0 when there is none. It
        // takes mu_, and std::mutex is not recursive, so it must not be invoked from a thread
        // already holding the provider's lock.
        std::lock_guard lock(mu_);
        for (const auto& [key, call] : calls_) {
          if (call.device == device && call.phase == Phase::Connected) return key;
        }
        return 0;
      },
      config_.heardFolder, config_.keepHeardCalls, config_.heardSeconds);
  audio_->SetHooks(
      [this](DWORD device) {
        // Restarts the connected call's listening steps, again under mu_.
        std::lock_guard lock(mu_);
        if (FarCall* call = ConnectedOn(device)) Listen(*call);
      },
      [this] { return scheduler_.Now(); });
  // Device ids are the indices into config_.devices.
  for (DWORD i = 0; i < config_.devices.size(); ++i) audio_->AddDevice(i, config_.devices[i].info);
  scheduler_.Start();
  {
    std::lock_guard lock(mu_);
    for (const auto& device : config_.devices) {
      for (const IncomingCall& call : device.incoming) {
        // Each scripted incoming call is queued once, afterMs after the scheduler starts; the
        // IncomingCall is copied into the task.
        Later(call.afterMs, [this, call](Emits&) {
          // A scripted call finding its device busy is simply not made.
          try {
            RingLocked(call);
          } catch (const CommandRefused&) {
          }
        });
      }
    }
  }
  if (config_.controlSocket) {
    socket_ = std::make_unique<ControlSocket>(ControlSocketPath());
    // The lines work without the socket; the status tells why it is missing.
    try {
      socket_->Start();
    } catch (const platform::Error& error) {
      // The error text is kept for SocketDownReason; Start carries on without the socket.
      socketDown_ = error.what();
    }
  }
  // The provider becomes current only after everything else is running.
  SetCurrent(this);
}

void SimProvider::Stop() {
  // Teardown runs roughly in the reverse order of Start, so the provider stops being current
  // before its devices and scheduler go away.
  ClearCurrent(this);
  if (audio_) audio_->RemoveAll();
  if (socket_) socket_->Stop();
  scheduler_.Stop();
}

void SimProvider::Later(double delayMs, Step step) {
  scheduler_.After(delayMs, [this, step = std::move(step)] {
    Emits out;
    {
      std::lock_guard lock(mu_);
      // The step runs under mu_ and only appends reports; the reports run after the lock is
      // dropped, so the service's lock is never taken while mu_ is held.
      step(out);
    }
    for (auto& emit : out) emit(*events_);
  });
}

SimProvider::FarCall* SimProvider::Find(CallKey key, std::uint64_t epoch) {
  auto it = calls_.find(key);
  // Null both for an unknown key and for a call whose epoch moved on since the timer was armed.
  return it != calls_.end() && it->second.epoch == epoch ? &it->second : nullptr;
}

LONG SimProvider::Forced(const std::map<std::pair<DWORD, Op>, LONG>& table, DWORD device, Op op) const {
  auto it = table.find({device, op});
  // 0 means nothing is forced; any other value is the code to return instead of proceeding.
  return it == table.end() ? 0 : it->second;
}

DWORD SimProvider::DeviceOf(CallKey key) const {
  auto it = calls_.find(key);
  // An unknown key maps to device 0, so a request on a vanished call uses device 0's refusals and
  // timings.
  return it == calls_.end() ? 0 : it->second.device;
}

LONG SimProvider::Open(DWORD device, DWORD privileges, DWORD mediaModes) {
  std::lock_guard lock(mu_);
  if (LONG forced = Forced(refusals_, device, Op::Open)) return forced;
  // Rules are tried in order and the first match wins. A zero mask matches anything; otherwise one
  // shared bit is enough. Example: a rule with privileges 0 and mediaModes 0x4 refuses an open
  // whose mediaModes include 0x4, whatever its privileges. at() throws std::out_of_range for a
  // device outside the config.
  for (const OpenRefusal& rule : config_.devices.at(device).openRefusals) {
    if ((rule.privileges == 0 || (privileges & rule.privileges)) &&
        (rule.mediaModes == 0 || (mediaModes & rule.mediaModes)))
      return rule.code;
  }
  return 0;
}

// Common call ends.

void SimProvider::Connect(FarCall& call, Emits& out) {
  call.phase = Phase::Connected;
  // The bump invalidates every ringing, dialing and ringback timer of the call; the hang-up timer
  // below uses the new epoch.
  const std::uint64_t epoch = ++call.epoch;
  const CallKey key = call.key;
  const DWORD device = call.device;
  const bool menu = !call.incoming && call.rule.hasMenu;
  // The voice menu's prompt wins, then an outgoing rule's own speech, then the device's speech;
  // incoming calls always use the device's.
  const Speech& speech = menu                                    ? call.rule.menu.prompt
                         : !call.incoming && call.rule.hasSpeech ? call.rule.speech
                                                                 : config_.devices.at(device).speech;
  // Files are read outside the lock, and before the line learns that the
  // call is connected, so that its first recorded sample is the script's.
  out.push_back([this, device, key, speech](LineEvents&) {
    // Rendering runs as an emit, outside mu_. speech was captured by value, so the script survives
    // the call being erased first. A file that cannot be read is logged and the call connects with
    // no samples.
    std::vector<std::int16_t> samples;
    try {
      samples = RenderSpeech(speech);
    } catch (const platform::Error& error) {
      log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::CannotSay, error.what());
    }
    audio_->CallConnected(device, key, std::move(samples));
  });
  out.push_back([=](LineEvents& e) { e.CallState(key, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE); });
  // Menu state starts fresh on every connect; only an outgoing rule with a menu waits for input.
  call.menu = MenuState{};
  if (menu) call.menu.phase = MenuState::Phase::Waiting;
  Listen(call);
  const int hangupAfter = call.incoming ? call.in.hangupAfterMs : call.rule.hangupAfterMs;
  // A zero or negative hangupAfterMs leaves the far end on the line until something else ends the
  // call.
  if (hangupAfter > 0) {
    Later(hangupAfter, [this, key, epoch](Emits& o) {
      if (FarCall* c = Find(key, epoch)) FarHangUp(*c, o);
    });
  }
}

void SimProvider::EndAudio(FarCall& call, Emits& out) {
  // Only a connected call has audio to end; Disconnect calls this before it changes the phase for
  // that reason.
  if (call.phase != Phase::Connected) return;
  CancelSending(call, out);
  out.push_back([this, device = call.device, key = call.key](LineEvents&) {
    const std::string failed = audio_->CallEnded(device, key);
    // A non-empty result names why the heard audio could not be saved.
    if (!failed.empty()) log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::HeardNotSaved, failed);
  });
}

void SimProvider::Disconnect(FarCall& call, DWORD mode, Emits& out) {
  EndAudio(call, out);
  call.phase = Phase::Disconnected;
  const std::uint64_t epoch = ++call.epoch;
  const CallKey key = call.key;
  out.push_back([=](LineEvents& e) { e.CallState(key, LINECALLSTATE_DISCONNECTED, mode); });
  // The call stays in calls_ as Disconnected for idleMs, then is erased and reported idle; if a
  // drop erases it first, the lookup fails and nothing more happens.
  Later(TimingsOf(call.device).idleMs, [this, key, epoch](Emits& o) {
    if (!Find(key, epoch)) return;
    calls_.erase(key);
    o.push_back([=](LineEvents& e) { e.CallState(key, LINECALLSTATE_IDLE, 0); });
  });
}

void SimProvider::FarHangUp(FarCall& call, Emits& out) {
  log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::FarHungUp, call.incoming ? call.in.number : call.number);
  Disconnect(call, LINEDISCONNECTMODE_NORMAL, out);
}

void SimProvider::HangUp(DWORD device) {
  std::lock_guard lock(mu_);
  if (device >= config_.devices.size()) throw CommandRefused("no device " + std::to_string(device));
  for (auto& [key, call] : calls_) {
    // Disconnected calls are skipped; the first other call on the device in key order is the one
    // hung up.
    if (call.device != device || call.phase == Phase::Disconnected) continue;
    // Delay 0 still routes through the scheduler, so the reports go out after mu_ is released; the
    // captured epoch lets a phase change before then cancel the hang-up.
    Later(0, [this, key = key, epoch = call.epoch](Emits& out) {
      if (FarCall* c = Find(key, epoch)) FarHangUp(*c, out);
    });
    return;
  }
  throw CommandRefused("no call on device " + std::to_string(device));
}

LONG SimProvider::Drop(CallKey key, DWORD requestId) {
  std::lock_guard lock(mu_);
  const DWORD device = DeviceOf(key);
  // requestId 0 marks a drop with no reply owed: no refusal, no forced reply and no RequestDone.
  if (requestId) {
    if (LONG forced = Forced(refusals_, device, Op::Drop)) return forced;
  }
  Later(TimingsOf(device).dropMs, [this, key, device, requestId](Emits& out) {
    const LONG forced = requestId ? Forced(replies_, device, Op::Drop) : 0;
    // A forced reply fails the request and leaves the call untouched.
    if (forced) {
      out.push_back([=](LineEvents& e) { e.RequestDone(requestId, forced); });
      return;
    }
    if (auto it = calls_.find(key); it != calls_.end()) {
      EndAudio(it->second, out);
      calls_.erase(it);
      log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::Dropped);
    }
    if (requestId) out.push_back([=](LineEvents& e) { e.RequestDone(requestId, 0); });
    // Idle is reported even when the call had already left calls_.
    out.push_back([=](LineEvents& e) { e.CallState(key, LINECALLSTATE_IDLE, 0); });
  });
  return 0;
}

LONG SimProvider::GenerateTone(CallKey key, DWORD toneMode, DWORD durationMs) {
  std::lock_guard lock(mu_);
  const DWORD device = DeviceOf(key);
  if (LONG forced = Forced(refusals_, device, Op::GenerateTone)) return forced;
  // durationMs 0 selects the device's toneMs; the tone is logged even when the call is unknown.
  const double length = durationMs ? durationMs : TimingsOf(device).toneMs;
  log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::Tone,
           NamesOf(ToneModeNames(), toneMode) + " " + std::to_string(static_cast<long>(length)) + "ms");
  auto it = calls_.find(key);
  if (it == calls_.end()) return 0;
  // The new sending's id lets the end timer tell whether a later sending or a cancellation
  // replaced it.
  const std::uint64_t id = ReplaceSending(it->second);
  Later(length, [this, key, id](Emits& out) {
    auto found = calls_.find(key);
    // Nothing is reported when the call is gone, its sending was replaced, or it was already
    // stopped.
    if (found == calls_.end() || found->second.sending.id != id || !found->second.sending.active) return;
    found->second.sending.active = false;
    out.push_back([=](LineEvents& e) { e.CallMessage(key, LINE_GENERATE, LINEGENERATETERM_DONE, GetTickCount(), 0); });
  });
  return 0;
}

LONG SimProvider::CheckGetID(DWORD device, const std::string&) {
  std::lock_guard lock(mu_);
  // Only a set refusal affects the check; the device class is not looked at.
  return Forced(refusals_, device, Op::GetID);
}

LONG SimProvider::RequestMakeCall(const std::string& address, const std::string& appName,
                                  const std::string& calledParty, const std::string& comment) {
  std::lock_guard lock(mu_);
  // An assisted request belongs to no device, so device 0's refusal and log are used; the request
  // is only logged, and no call is placed.
  if (LONG forced = Forced(refusals_, 0, Op::RequestMakeCall)) return forced;
  log_.Add(scheduler_.Now(), 0, FarEndEvent::Kind::Assisted,
           address + "; app=" + appName + "; party=" + calledParty + "; comment=" + comment);
  return 0;
}

}  // namespace telephony::sim
