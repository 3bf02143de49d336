/*
 * Starts an incoming call on a simulated device and plays out its far end. The call is first
 * recorded as ringing under the provider's lock. Scheduled work then offers it to the line, rings
 * it at the device's interval, delivers caller and called identity after the first ring's delay,
 * and gives up after a set number of rings. Answer completes after the answer delay, with
 * RequestDone before the call connects. Forced refusals or reply results set per device override
 * the outcome.
 */
#include "telephony/sim/sim_provider.h"

namespace telephony::sim {

void SimProvider::Ring(const IncomingCall& call) {
  // RingLocked runs with mu_ already held.
  std::lock_guard lock(mu_);
  RingLocked(call);
}

void SimProvider::RingLocked(const IncomingCall& incoming) {
  if (incoming.device >= config_.devices.size()) throw CommandRefused("no device " + std::to_string(incoming.device));
  // A call the line holds leaves room for a second one, as call waiting
  // does on a real line.
  for (const auto& [key, call] : calls_) {
    // Any call on the device in a phase other than Held blocks a new one.
    if (call.device == incoming.device && call.phase != Phase::Held)
      throw CommandRefused("device " + std::to_string(incoming.device) + " already has a call");
  }
  FarCall call;
  call.key = events_->NewCallKey();
  call.device = incoming.device;
  call.incoming = true;
  call.phase = Phase::Ringing;
  call.in = incoming;
  const CallKey key = call.key;
  calls_.emplace(key, std::move(call));
  // Offering is left to scheduled work; Find with epoch 0 skips a call that is already gone by
  // then.
  Later(0, [this, key](Emits& out) {
    if (FarCall* c = Find(key, 0)) Offer(*c, out);
  });
}

void SimProvider::Offer(FarCall& call, Emits& out) {
  const DeviceConfig& device = config_.devices[call.device];
  CallDetails& d = call.details;
  // The call's own media mode wins over the device default; a data-modem call gets a passthrough
  // bearer and the device's maximum rate, any other call voice at rate 0.
  d.mediaMode = call.in.mediaMode ? call.in.mediaMode : device.incomingMediaMode;
  d.bearerMode = d.mediaMode == LINEMEDIAMODE_DATAMODEM ? LINEBEARERMODE_PASSTHROUGH : LINEBEARERMODE_VOICE;
  d.rate = d.mediaMode == LINEMEDIAMODE_DATAMODEM ? device.info.maxRate : 0;
  d.origin = LINECALLORIGIN_EXTERNAL;
  // Caller identity starts empty and arrives in the first ring's caller-ID step.
  d.caller = PartyId{};
  const bool calledLater = !call.in.calledName.empty() || !call.in.calledNumber.empty();
  // The device's own address stands as the called party unless the incoming call names one, which
  // is then sent with the caller ID.
  if (!calledLater && !device.info.address.empty())
    d.called = PartyId{LINECALLPARTYID_ADDRESS, "", device.info.address};
  log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::Offered, call.in.number);
  const CallKey key = call.key;
  const DWORD id = call.device;
  // Copies are captured because the reports run later, after the call record may have changed.
  const CallDetails details = d;
  out.push_back([=](LineEvents& e) { e.CallArrived(key, id, details); });
  out.push_back([=](LineEvents& e) { e.CallState(key, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE); });
  RingOnce(key, call.epoch, 1, out);
}

void SimProvider::RingOnce(CallKey key, std::uint64_t epoch, int count, Emits& out) {
  FarCall* call = Find(key, epoch);
  if (!call || call->phase != Phase::Ringing) return;
  const Timings& t = TimingsOf(call->device);
  // With rings 0 the caller never gives up; with rings 3, rings 1 to 3 are reported and the fourth
  // turn disconnects the call.
  if (call->in.rings > 0 && count > call->in.rings) {
    log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::FarHungUp,
             "gave up after " + std::to_string(call->in.rings) + " rings");
    Disconnect(*call, LINEDISCONNECTMODE_NORMAL, out);
    return;
  }
  call->rings = count;
  const DWORD device = call->device;
  out.push_back([=](LineEvents& e) { e.LineDeviceState(device, LINEDEVSTATE_RINGING, 1, count); });
  if (count == 1) {
    // Caller ID is scheduled from the first ring only.
    Later(t.callerIdMs, [this, key](Emits& o) {
      auto it = calls_.find(key);
      // Looks the call up by key alone, so the identity still arrives after an epoch change; only
      // a gone or disconnected call is skipped.
      if (it == calls_.end() || it->second.phase == Phase::Disconnected) return;
      FarCall& c = it->second;
      DWORD flags = c.in.flags;
      if (!c.in.name.empty()) flags |= LINECALLPARTYID_NAME;
      if (!c.in.number.empty()) flags |= LINECALLPARTYID_ADDRESS;
      // The flags gain NAME and ADDRESS from the fields that are present; when no flag is set at
      // all, the caller is marked UNAVAIL.
      c.details.caller = PartyId{flags ? flags : LINECALLPARTYID_UNAVAIL, c.in.name, c.in.number};
      const CallDetails withCaller = c.details;
      o.push_back([=](LineEvents& e) { e.CallInfo(key, LINECALLINFOSTATE_CALLERID, withCaller); });
      if (!c.in.calledName.empty() || !c.in.calledNumber.empty()) {
        DWORD called = 0;
        if (!c.in.calledName.empty()) called |= LINECALLPARTYID_NAME;
        if (!c.in.calledNumber.empty()) called |= LINECALLPARTYID_ADDRESS;
        c.details.called = PartyId{called, c.in.calledName, c.in.calledNumber};
        const CallDetails withCalled = c.details;
        o.push_back([=](LineEvents& e) { e.CallInfo(key, LINECALLINFOSTATE_CALLEDID, withCalled); });
      }
    });
  }
  // Each ring schedules the next; the chain stops at the check on entry once the call leaves
  // Ringing or its epoch changes.
  Later(t.ringIntervalMs, [this, key, epoch, count](Emits& o) { RingOnce(key, epoch, count + 1, o); });
}

LONG SimProvider::Answer(CallKey key, DWORD requestId) {
  std::lock_guard lock(mu_);
  const DWORD device = DeviceOf(key);
  // A forced refusal comes back at once, before the call's state is checked.
  if (LONG forced = Forced(refusals_, device, Op::Answer)) return forced;
  auto it = calls_.find(key);
  if (it == calls_.end() || !it->second.incoming || it->second.phase != Phase::Ringing) return LINEERR_INVALCALLSTATE;
  const std::uint64_t epoch = it->second.epoch;
  // The captured epoch makes a hang-up or change while the answer is pending fail the lookup and
  // end the request with LINEERR_INVALCALLSTATE.
  Later(TimingsOf(device).answerMs, [this, key, epoch, device, requestId](Emits& out) {
    // A forced reply result replaces success, but it still arrives only after answerMs.
    const LONG forced = Forced(replies_, device, Op::Answer);
    FarCall* call = Find(key, epoch);
    if (forced || !call || call->phase != Phase::Ringing) {
      const LONG result = forced ? forced : LINEERR_INVALCALLSTATE;
      out.push_back([=](LineEvents& e) { e.RequestDone(requestId, result); });
      return;
    }
    log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::Answered);
    // RequestDone is queued before Connect's reports, so the reply reaches the line ahead of the
    // connected state.
    out.push_back([=](LineEvents& e) { e.RequestDone(requestId, 0); });
    Connect(*call, out);
  });
  return 0;
}

}  // namespace telephony::sim
