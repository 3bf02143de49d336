/*
 * Drives an outgoing call from the line through its far-end script. MakeCall records a Dialing
 * FarCall and answers synchronously. PlaceCall later completes the request and reports dial tone.
 * Progress walks through dialing and proceeding, and the matched rule's outcome then rings back,
 * connects, reports busy or disconnects. Each step runs as a scheduled task under the provider
 * lock and hands the call's key, and from dialing on its epoch, to the next; a step whose epoch no
 * longer matches the call finds nothing and stops.
 */
#include "telephony/sim/sim_provider.h"

namespace telephony::sim {

LONG SimProvider::MakeCall(DWORD device, CallKey key, DWORD requestId, const OutgoingCall& request) {
  std::lock_guard lock(mu_);
  // A refusal set for this device and operation is returned at once, before any call is recorded.
  if (LONG forced = Forced(refusals_, device, Op::MakeCall)) return forced;
  FarCall call;
  call.key = key;
  call.device = device;
  call.incoming = false;
  call.phase = Phase::Dialing;
  call.number = request.address;
  // The first rule whose pattern matches the dialled address decides the far end's behaviour; with
  // no match the call keeps a default-constructed rule.
  for (const OutgoingRule& rule : config_.devices[device].outgoing) {
    if (MatchesNumberPattern(rule.pattern.c_str(), request.address.c_str())) {
      call.rule = rule;
      break;
    }
  }
  // std::map::emplace leaves an existing entry with the same key untouched.
  calls_.emplace(key, std::move(call));
  // The request's completion is reported only after the device's reply time, from the scheduler's
  // worker.
  Later(TimingsOf(device).replyMs, [this, key, requestId](Emits& out) { PlaceCall(key, requestId, out); });
  return 0;
}

void SimProvider::PlaceCall(CallKey key, DWORD requestId, Emits& out) {
  auto it = calls_.find(key);
  // The call can be gone by now, for example dropped before the reply time elapsed; the pending
  // request then fails.
  if (it == calls_.end()) {
    out.push_back([=](LineEvents& e) { e.RequestDone(requestId, LINEERR_OPERATIONFAILED); });
    return;
  }
  FarCall& call = it->second;
  // A forced reply result removes the call without any call-state report, so the line sees only
  // the failed request.
  if (const LONG forced = Forced(replies_, call.device, Op::MakeCall)) {
    calls_.erase(it);
    out.push_back([=](LineEvents& e) { e.RequestDone(requestId, forced); });
    return;
  }
  // The request is completed before the first call state, so the service learns the call exists
  // before it hears of dial tone.
  out.push_back([=](LineEvents& e) { e.RequestDone(requestId, 0); });
  out.push_back([=](LineEvents& e) { e.CallState(key, LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL); });
  if (call.number.empty()) {
    log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::OffHook);
    return;  // no digits: the line stays at dial tone until dropped
  }
  // The epoch is captured now; if anything bumps it before dialToneMs passes, the dialing step
  // finds no call and the chain ends.
  Later(TimingsOf(call.device).dialToneMs,
        [this, key, epoch = call.epoch](Emits& o) { Progress(key, epoch, LINECALLSTATE_DIALING, o); });
}

void SimProvider::Progress(CallKey key, std::uint64_t epoch, DWORD state, Emits& out) {
  FarCall* call = Find(key, epoch);
  if (!call) return;
  const Timings& t = TimingsOf(call->device);
  auto report = [&](DWORD s, DWORD mode) { out.push_back([=](LineEvents& e) { e.CallState(key, s, mode); }); };
  // Dialing and proceeding each report their state and schedule the next state with the same
  // epoch; any other state value falls through to the rule's verdict.
  if (state == LINECALLSTATE_DIALING) {
    log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::Dialled, call->number);
    report(LINECALLSTATE_DIALING, 0);
    Later(t.dialingMs, [this, key, epoch](Emits& o) { Progress(key, epoch, LINECALLSTATE_PROCEEDING, o); });
    return;
  }
  if (state == LINECALLSTATE_PROCEEDING) {
    report(LINECALLSTATE_PROCEEDING, 0);
    Later(t.proceedingMs, [this, key, epoch](Emits& o) { Progress(key, epoch, LINECALLSTATE_RINGBACK, o); });
    return;
  }
  // The far end's verdict on the number.
  switch (call->rule.outcome) {
    case OutgoingRule::Outcome::Answer:
    case OutgoingRule::Outcome::NoAnswer:
      report(LINECALLSTATE_RINGBACK, 0);
      // Answer with zero rings connects right after the ringback report, with no ringback timer.
      if (call->rule.outcome == OutgoingRule::Outcome::Answer && call->rule.rings == 0) {
        log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::FarAnswered, call->number);
        Connect(*call, out);
      } else {
        Later(t.ringbackIntervalMs, [this, key, epoch](Emits& o) { Ringback(key, epoch, o); });
      }
      break;
    case OutgoingRule::Outcome::Busy: {
      log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::Busy, call->number);
      report(LINECALLSTATE_BUSY, LINEBUSYMODE_STATION);
      // Bumping the epoch cancels every timer still holding the old one, so only the busy timer
      // below can end the call.
      const std::uint64_t busyEpoch = ++call->epoch;
      Later(t.busyMs, [this, key, busyEpoch](Emits& o) {
        if (FarCall* c = Find(key, busyEpoch)) Disconnect(*c, LINEDISCONNECTMODE_BUSY, o);
      });
      break;
    }
    case OutgoingRule::Outcome::Unreachable:
      log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::Unreachable, call->number);
      Disconnect(*call, LINEDISCONNECTMODE_UNREACHABLE, out);
      break;
    case OutgoingRule::Outcome::Reject:
      log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::Rejected, call->number);
      Disconnect(*call, LINEDISCONNECTMODE_REJECT, out);
      break;
  }
}

void SimProvider::Ringback(CallKey key, std::uint64_t epoch, Emits& out) {
  FarCall* call = Find(key, epoch);
  if (!call) return;
  // Each tick counts one ring. Example: rule.rings 3 and ringbackIntervalMs 4000 give ticks 4000,
  // 8000 and 12000 ms after ringback began, and the third connects. NoAnswer instead ends after
  // the device's noAnswerRings; the rule's own rings count is not consulted for it.
  ++call->rings;
  if (call->rule.outcome == OutgoingRule::Outcome::Answer && call->rings >= call->rule.rings) {
    log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::FarAnswered, call->number);
    Connect(*call, out);
  } else if (call->rule.outcome == OutgoingRule::Outcome::NoAnswer &&
             call->rings >= TimingsOf(call->device).noAnswerRings) {
    log_.Add(scheduler_.Now(), call->device, FarEndEvent::Kind::NoAnswer, call->number);
    Disconnect(*call, LINEDISCONNECTMODE_NOANSWER, out);
  } else {
    Later(TimingsOf(call->device).ringbackIntervalMs, [this, key, epoch](Emits& o) { Ringback(key, epoch, o); });
  }
}

}  // namespace telephony::sim
