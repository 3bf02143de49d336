// The far end of hold, unhold and blind transfer. Each takes as long as an
// answer does, so a test sees the request's reply before the new state.
#include "telephony/sim/sim_provider.h"

namespace telephony::sim {

LONG SimProvider::HoldRequest(CallKey key, DWORD requestId, Phase from, std::function<void(FarCall&, Emits&)> change) {
  std::lock_guard lock(mu_);
  auto it = calls_.find(key);
  if (it == calls_.end() || it->second.phase != from) return LINEERR_INVALCALLSTATE;
  const DWORD device = it->second.device;
  const std::uint64_t epoch = it->second.epoch;
  Later(TimingsOf(device).answerMs, [this, key, epoch, from, requestId, change](Emits& out) {
    FarCall* call = Find(key, epoch);
    // The far end hung up, or the call moved on, while the request waited.
    if (!call || call->phase != from) {
      out.push_back([=](LineEvents& e) { e.RequestDone(requestId, LINEERR_INVALCALLSTATE); });
      return;
    }
    out.push_back([=](LineEvents& e) { e.RequestDone(requestId, 0); });
    change(*call, out);
  });
  return 0;
}

LONG SimProvider::Hold(CallKey key, DWORD requestId) {
  return HoldRequest(key, requestId, Phase::Connected, [this](FarCall& call, Emits& out) {
    log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::Held);
    // A held call carries no audio: the far end's script stops and what it
    // heard so far is kept, as at any end of a connection. A new epoch
    // stops its listening and its scripted hang-up; resuming starts both
    // again.
    EndAudio(call, out);
    call.phase = Phase::Held;
    ++call.epoch;
    out.push_back([key = call.key](LineEvents& e) { e.CallState(key, LINECALLSTATE_ONHOLD, 0); });
  });
}

LONG SimProvider::Unhold(CallKey key, DWORD requestId) {
  return HoldRequest(key, requestId, Phase::Held, [this](FarCall& call, Emits& out) {
    // Another call of the device may have been answered meanwhile; only one
    // is connected at a time.
    if (FarCall* other = ConnectedOn(call.device); other && other != &call) {
      log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::Held);
      EndAudio(*other, out);
      other->phase = Phase::Held;
      ++other->epoch;
      out.push_back([key = other->key](LineEvents& e) { e.CallState(key, LINECALLSTATE_ONHOLD, 0); });
    }
    log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::Resumed);
    Connect(call, out);
  });
}

LONG SimProvider::BlindTransfer(CallKey key, DWORD requestId, const std::string& address) {
  return HoldRequest(key, requestId, Phase::Connected, [this, address](FarCall& call, Emits& out) {
    log_.Add(scheduler_.Now(), call.device, FarEndEvent::Kind::Transferred, address);
    Disconnect(call, LINEDISCONNECTMODE_NORMAL, out);
  });
}

}  // namespace telephony::sim
