// Calls the line places: lineMakeCall becomes an INVITE with our offer, and
// the far end's answers become the call's states. The request completes as
// soon as the INVITE is on its way (DIALING); the first provisional answer
// means the network took it (PROCEEDING), 180/183 is ringback, 200 connects.
// A busy far end leaves the call in BUSY until the owner drops it, as a
// busy signal would; any other refusal disconnects it with a reason and
// idles it.
#include <cerrno>
#include <cstring>

#include "telephony/sip/call_target.h"
#include "telephony/sip/outbound_route.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

// Addresses in log lines are cut here: a dialled text can be long.
constexpr std::size_t kMaxLogged = 128;

void Report(Call& call, DWORD state, DWORD mode) { call.line->stack->Events().CallState(call.key, state, mode); }

void Proceeding(Call& call) {
  if (call.proceeding) return;
  call.proceeding = true;
  Report(call, LINECALLSTATE_PROCEEDING, 0);
}

void OnProgress(const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (call->line->stack->stopping) return;
  Proceeding(*call);
  if ((msg->scode == 180 || msg->scode == 183) && !call->ringback) {
    call->ringback = true;
    Report(*call, LINECALLSTATE_RINGBACK, 0);
  }
}

int OnOffer(::mbuf** desc, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (int err = sdp_decode(call->sdp, msg->mb, true)) return err;
  return sdp_encode(desc, call->sdp, false);
}

int OnAnswer(const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  return sdp_decode(call->sdp, msg->mb, false);
}

// Ends the call on the line: DISCONNECTED with the reason, then IDLE. The
// session goes with the call (a connected one says BYE).
void Disconnect(Call& call, DWORD mode) {
  Line& line = *call.line;
  const CallKey key = call.key;
  line.call.reset();
  if (line.stack->stopping) return;
  LineEvents& events = line.stack->Events();
  events.CallState(key, LINECALLSTATE_DISCONNECTED, mode);
  events.CallState(key, LINECALLSTATE_IDLE, 0);
}

void HangUpIncompatible(void* arg) { Disconnect(*static_cast<Call*>(arg), LINEDISCONNECTMODE_INCOMPATIBLE); }

void OnEstablished(const ::sip_msg*, void* arg) {
  auto* call = static_cast<Call*>(arg);
  // An answer we cannot play (no codec of ours in it) is no call: hang up
  // rather than connect a line that carries nothing. The session is still
  // inside libre's handling of the 200 here, so it is released from the
  // loop a moment later.
  if (!AudioFormat(call->media)) {
    Log(*call->line->config, "far end answered without a codec we offered; hanging up");
    tmr_start(&call->hangup, 0, HangUpIncompatible, call);
    return;
  }
  call->connected = true;
  Log(*call->line->config, "far end answered");
  MediaStart(*call);
  if (!call->line->stack->stopping) Report(*call, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
}

void OnClose(int err, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  const SipDevice& config = *call->line->config;
  if (call->connected) {
    const bool normal = err == 0 || err == ECONNRESET;
    Log(config, normal ? "far end hung up" : std::string("call failed: ") + std::strerror(err));
    return Disconnect(*call, normal ? LINEDISCONNECTMODE_NORMAL : LINEDISCONNECTMODE_UNAVAIL);
  }
  if (!msg || msg->scode < 300) {
    // No final answer at all: the INVITE timed out or could not be sent.
    Log(config, "call got no answer: " + RequestFailure(err ? err : ETIMEDOUT, ""));
    return Disconnect(*call, LINEDISCONNECTMODE_UNAVAIL);
  }
  const CallOutcome outcome = OutcomeOf(msg->scode);
  Log(config, "far end answered " + std::to_string(msg->scode) + " " + Text(msg->reason).substr(0, 64));
  if (outcome.state != LINECALLSTATE_BUSY) return Disconnect(*call, outcome.mode);
  call->busy = true;
  if (!call->line->stack->stopping) Report(*call, LINECALLSTATE_BUSY, outcome.mode);
}

}  // namespace

void MakeCall(Stack& stack, DWORD device, CallKey key, DWORD requestId, const OutgoingCall& request) {
  LineEvents& events = stack.Events();
  auto done = [&](LONG result) {
    if (requestId) events.RequestDone(requestId, result);
  };
  if (device >= stack.lines.size()) return done(LINEERR_BADDEVICEID);
  Line& line = *stack.lines[device];
  if (!line.sock) return done(LINEERR_RESOURCEUNAVAIL);
  // An INVITE can have taken the line since the service looked.
  if (line.call) return done(LINEERR_CALLUNAVAIL);
  const std::string target = CallTarget(*line.config, request.address);
  if (target.empty()) {
    Log(*line.config, "cannot call '" + request.address.substr(0, kMaxLogged) + "': no SIP address in it");
    return done(LINEERR_INVALADDRESS);
  }

  auto call = std::make_unique<Call>();
  call->line = &line;
  call->key = key;
  call->outgoing = true;
  ::mbuf* offer = nullptr;
  const std::string route = OutboundRoute(*line.config);
  const char* routev[] = {route.c_str()};
  int err = BuildSdp(*call);
  if (!err) err = sdp_encode(&offer, call->sdp, true);
  if (!err)
    err = sipsess_connect(&call->sess, line.sock, target.c_str(), nullptr, line.config->aor.c_str(),
                          line.user.empty() ? "telmora" : line.user.c_str(), route.empty() ? nullptr : routev,
                          route.empty() ? 0 : 1, "application/sdp", offer, LineCredentials, &line, false, OnOffer,
                          OnAnswer, OnProgress, OnEstablished, OnInfo, nullptr, OnClose, call.get(), "");
  mem_deref(offer);
  if (err) {
    Log(*line.config, "cannot call " + target.substr(0, kMaxLogged) + ": " + std::strerror(err));
    return done(err == EINVAL ? LINEERR_INVALADDRESS : LINEERR_OPERATIONFAILED);
  }
  Log(*line.config, "calling " + target.substr(0, kMaxLogged));
  line.call = std::move(call);
  done(0);
  events.CallState(key, LINECALLSTATE_DIALING, 0);
}

}  // namespace telephony::sip
