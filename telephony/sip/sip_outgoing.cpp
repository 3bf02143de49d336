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
#include "telephony/sip/early_media.h"
#include "telephony/sip/outbound_route.h"
#include "telephony/sip/session_timer.h"
#include "telephony/sip/sip_rtcp.h"
#include "telephony/sip/sip_stack.h"
#include "telephony/sip/sip_tls.h"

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
  EarlyMediaOn(*call, msg);
  if ((msg->scode == 180 || msg->scode == 183) && !call->ringback) {
    call->ringback = true;
    Report(*call, LINECALLSTATE_RINGBACK, 0);
  }
}

int OnOffer(::mbuf** desc, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (int err = sdp_decode(call->sdp, msg->mb, true)) return err;
  if (!SrtpTakeOffer(*call).empty()) return EPROTO;
  SessionRefreshed(*call, msg);
  if (call->connected) MediaStart(*call);
  FarEndOffered(*call);
  RtcpFollowMux(call->media);
  return sdp_encode(desc, call->sdp, false);
}

int OnAnswer(const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (EarlyAnswerStands(*call, msg)) return 0;
  const int err = sdp_decode(call->sdp, msg->mb, false);
  if (!err && call->connected) ReinviteAnswered(*call);
  return err;
}

// Ends the call on the line: DISCONNECTED with the reason, then IDLE. The
// session goes with the call (a connected one says BYE).
void Disconnect(Call& call, DWORD mode) {
  Line& line = *call.line;
  const CallKey key = call.key;
  line.Release(call);
  if (line.stack->stopping) return;
  LineEvents& events = line.stack->Events();
  events.CallState(key, LINECALLSTATE_DISCONNECTED, mode);
  events.CallState(key, LINECALLSTATE_IDLE, 0);
}

void HangUpIncompatible(void* arg) { Disconnect(*static_cast<Call*>(arg), LINEDISCONNECTMODE_INCOMPATIBLE); }

void OnEstablished(const ::sip_msg* msg, void* arg) {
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
  if (const std::string why = SrtpTakeAnswer(*call); !why.empty()) {
    Log(*call->line->config, why + "; hanging up");
    tmr_start(&call->hangup, 0, HangUpIncompatible, call);
    return;
  }
  call->connected = true;
  Log(*call->line->config, "far end answered");
  TellReferrer(*call, 200, "OK");
  MediaStart(*call);
  SessionTimerAnswered(*call, msg);
  if (!call->line->stack->stopping) Report(*call, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
}

void OnClose(int err, const ::sip_msg* msg, void* arg);

// The INVITE of a placed call, with our offer and any headers of ours; 0 or
// an errno value.
int Connect(Call& call, const std::string& headers) {
  Line& line = *call.line;
  ::mbuf* offer = nullptr;
  const std::string route = OutboundRoute(*line.config);
  const char* routev[] = {route.c_str()};
  int err = sdp_encode(&offer, call.sdp, true);
  if (!err)
    err = sipsess_connect(&call.sess, line.sock, call.watch.target.c_str(), nullptr, line.config->aor.c_str(),
                          line.user.empty() ? "telmora" : line.user.c_str(), route.empty() ? nullptr : routev,
                          route.empty() ? 0 : 1, "application/sdp", offer, LineCredentials, &line, false, OnOffer,
                          OnAnswer, OnProgress, OnEstablished, OnInfo, OnRefer, OnClose, &call, "%s", headers.c_str());
  mem_deref(offer);
  return err;
}

// A far end that wants a longer session interval (422) is asked again,
// once, with what it named.
bool Retry(Call& call, int seconds) {
  if (seconds <= 0) return false;
  Log(*call.line->config,
      "far end wants a session interval of at least " + std::to_string(seconds) + " s; calling again");
  call.sess = static_cast<::sipsess*>(mem_deref(call.sess));
  return Connect(call, SessionTimerRequest(*call.line->config, seconds)) == 0;
}

void OnClose(int err, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  const SipDevice& config = *call->line->config;
  if (!call->connected)
    TellReferrer(*call, msg && msg->scode >= 300 ? msg->scode : 408,
                 msg && msg->scode >= 300 ? Text(msg->reason).substr(0, 64) : "Request Timeout");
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
  if (msg->scode == 422 && Retry(*call, SessionRetryInterval(*call, msg))) return;
  const CallOutcome outcome = OutcomeOf(msg->scode);
  Log(config, "far end answered " + std::to_string(msg->scode) + " " + Text(msg->reason).substr(0, 64));
  if (const std::string why = SrtpRefusal(*call, msg->scode); !why.empty()) Log(config, why);
  if (outcome.state != LINECALLSTATE_BUSY) return Disconnect(*call, outcome.mode);
  call->busy = true;
  if (!call->line->stack->stopping) Report(*call, LINECALLSTATE_BUSY, outcome.mode);
}

}  // namespace

int Dial(Line& line, CallKey key, const std::string& dialled, CallKey referrer) {
  const std::string target = TlsUri(*line.config, dialled);
  TlsExpect(line, target);
  auto call = std::make_unique<Call>();
  call->line = &line;
  call->key = key;
  call->outgoing = true;
  call->referrer = referrer;
  call->watch.target = target;
  int err = BuildSdp(*call);
  if (!err) err = Connect(*call, SessionTimerRequest(*line.config));
  if (err) {
    Log(*line.config, "cannot call " + target.substr(0, kMaxLogged) + ": " + std::strerror(err));
    return err;
  }
  Log(*line.config, "calling " + target.substr(0, kMaxLogged));
  line.FreeSlot() = std::move(call);
  return 0;
}

void MakeCall(Stack& stack, DWORD device, CallKey key, DWORD requestId, const OutgoingCall& request) {
  LineEvents& events = stack.Events();
  auto done = [&](LONG result) {
    if (requestId) events.RequestDone(requestId, result);
  };
  if (device >= stack.lines.size()) return done(LINEERR_BADDEVICEID);
  Line& line = *stack.lines[device];
  if (!line.sock) return done(LINEERR_RESOURCEUNAVAIL);
  // An INVITE can have taken the line since the service looked. A call the
  // line holds leaves room for one more beside it.
  const Call* up = line.call ? line.call.get() : line.second.get();
  if (line.Full() || (up && !up->holding)) return done(LINEERR_CALLUNAVAIL);
  const std::string target = CallTarget(*line.config, request.address);
  if (target.empty()) {
    Log(*line.config, "cannot call '" + request.address.substr(0, kMaxLogged) + "': no SIP address in it");
    return done(LINEERR_INVALADDRESS);
  }
  if (const int err = Dial(line, key, target, 0))
    return done(err == EINVAL ? LINEERR_INVALADDRESS : LINEERR_OPERATIONFAILED);
  done(0);
  events.CallState(key, LINECALLSTATE_DIALING, 0);
}

}  // namespace telephony::sip
