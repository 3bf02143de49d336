// The calls of a SIP line: an INVITE becomes an offered call, the service's
// answer and drop become SIP responses and requests, and the far end's BYE
// or CANCEL ends the call on the line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "telephony/sip/caller_id.h"
#include "telephony/sip/identity.h"
#include "telephony/sip/session_timer.h"
#include "telephony/sip/sip_codec.h"
#include "telephony/sip/sip_rtcp.h"
#include "telephony/sip/sip_stack.h"
#include "telephony/sip/sip_tls.h"
#include "telephony/sip/telephone_event.h"

namespace telephony::sip {

std::string Text(const pl& p) { return pl_isset(&p) ? std::string(p.p, p.l) : std::string(); }

// Much of what is logged was written by the far end (a called user, a
// reason phrase): control characters are shown as '?' so that none of it
// can drive the terminal reading the log.
void Log(const SipDevice& device, const std::string& what) {
  std::string line = what;
  for (char& c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  std::fprintf(stderr, "sip %s: %s\n", device.aor.c_str(), line.c_str());
}

namespace {

void OnRing(void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (call->connected) return;
  const int count = ++call->rings;
  call->line->stack->Events().LineDeviceState(call->line->device, LINEDEVSTATE_RINGING, 1, static_cast<DWORD>(count));
  tmr_start(&call->ring, static_cast<std::uint64_t>(call->line->config->ringIntervalMs), OnRing, call);
}

// A re-INVITE's offer, or the answer to the offer our 200 OK carried.
int OnOffer(::mbuf** desc, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (int err = sdp_decode(call->sdp, msg->mb, true)) return err;
  if (!SrtpTakeOffer(*call).empty()) return EPROTO;
  RtcpFollowMux(call->media);
  if (call->connected) MediaStart(*call);
  SessionRefreshed(*call, msg);
  FarEndOffered(*call);
  return sdp_encode(desc, call->sdp, false);
}

int OnAnswer(const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  int err = sdp_decode(call->sdp, msg->mb, false);
  if (const std::string why = err ? std::string() : SrtpTakeAnswer(*call); !why.empty()) {
    Log(*call->line->config, why + "; hanging up");
    err = EPROTO;
  }
  if (!err && call->connected) MediaStart(*call);
  if (!err) ReinviteAnswered(*call);
  return err;
}

void OnEstablished(const ::sip_msg*, void*) {}

// The far end ended the call (BYE, CANCEL) or the session failed.
void OnClose(int err, const ::sip_msg*, void* arg) {
  auto* call = static_cast<Call*>(arg);
  Line& line = *call->line;
  const CallKey key = call->key;
  const bool offered = !call->connected;
  // The far end's BYE, or its CANCEL while offered, arrives as ECONNRESET;
  // anything else (no ACK, a dead transport) is a failed call.
  const bool normal = err == 0 || err == ECONNRESET;
  Log(*line.config,
      normal ? (offered ? "caller gave up" : "far end hung up") : std::string("call failed: ") + std::strerror(err));
  line.Release(*call);
  if (line.stack->stopping) return;
  LineEvents& events = line.stack->Events();
  events.CallState(key, LINECALLSTATE_DISCONNECTED, normal ? LINEDISCONNECTMODE_NORMAL : LINEDISCONNECTMODE_UNAVAIL);
  events.CallState(key, LINECALLSTATE_IDLE, 0);
}

void Refuse(Line& line, const ::sip_msg* msg, std::uint16_t code, const char* reason, const std::string& why) {
  Log(*line.config, "refused a call with " + std::to_string(code) + ": " + why);
  (void)sip_treply(nullptr, line.sip, msg, code, reason);
}

}  // namespace

void OnInvite(const ::sip_msg* msg, void* arg) {
  auto& line = *static_cast<Line*>(arg);
  Stack& stack = *line.stack;
  if (stack.stopping) return Refuse(line, msg, 503, "Service Unavailable", "the line is closing");
  const std::string called = Text(msg->uri.user);
  if (!line.user.empty() && called != line.user && called != ContactUser(line))
    return Refuse(line, msg, 404, "Not Found", "no user '" + called.substr(0, kMaxPartyText) + "' here");
  // With call waiting a second call is offered beside the first.
  if (line.call || line.second) {
    if (!line.config->callWaiting || line.Full()) return Refuse(line, msg, 486, "Busy Here", "the line has a call");
  }

  auto call = std::make_unique<Call>();
  call->line = &line;
  const SipDevice& config = *line.config;
  int err = BuildSdp(*call);
  if (err) return Refuse(line, msg, 500, "Server Internal Error", std::strerror(err));
  call->hasOffer = msg->mb && mbuf_get_left(msg->mb) > 0;
  if (call->hasOffer) {
    err = sdp_decode(call->sdp, msg->mb, true);
    if (err || !AudioFormat(call->media))
      return Refuse(line, msg, 488, "Not Acceptable Here", err ? "unreadable session description" : "no common codec");
    if (const std::string why = SrtpTakeOffer(*call); !why.empty())
      return Refuse(line, msg, 488, "Not Acceptable Here", why);
    RtcpFollowMux(call->media);
  }

  SessionTimerOffered(*call, msg);
  call->key = stack.Events().NewCallKey();
  err = sipsess_accept(&call->sess, line.sock, msg, 180, "Ringing", line.user.empty() ? "telmora" : line.user.c_str(),
                       "application/sdp", nullptr, nullptr, nullptr, false, OnOffer, OnAnswer, OnEstablished, OnInfo,
                       OnRefer, OnClose, call.get(), "");
  if (err) return Refuse(line, msg, 500, "Server Internal Error", std::strerror(err));

  CallDetails details;
  std::string source;
  details.caller = CallerOf(config, msg, &source);
  if (source != "From") Log(config, "caller identity from " + source);
  details.called = PartyId{LINECALLPARTYID_ADDRESS, {}, called.substr(0, kMaxPartyText)};
  Log(config, "call from '" + details.caller.name + "' " + details.caller.number);
  TlsExpectCaller(line, msg);
  const CallKey key = call->key;
  Call* raw = call.get();
  line.FreeSlot() = std::move(call);
  stack.Events().CallArrived(key, line.device, details);
  stack.Events().CallState(key, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
  OnRing(raw);
  // The identity came with the request; it is announced after the first
  // ring, where a line's caller ID arrives, so owners that learn the call
  // from that message (the bench's window does) see it.
  stack.Events().CallInfo(key, LINECALLINFOSTATE_CALLERID, details);
}

int BuildSdp(Call& call) {
  Line& line = *call.line;
  int err = MediaOpen(call);
  if (!err) err = sdp_session_alloc(&call.sdp, &line.laddr);
  if (!err) err = sdp_media_add(&call.media, call.sdp, "audio", MediaPort(call), SrtpProfile(call));
  if (!err) err = AddCodecFormats(call.media, *line.config);
  // Telephone events on a dynamic type of their own; an answer takes the
  // offerer's number for them.
  if (!err)
    err = sdp_format_add(nullptr, call.media, false, kEventPayloadType, "telephone-event", kEventRate, 1, nullptr,
                         nullptr, nullptr, false, kEventRange);
  if (!err) err = SrtpOffer(call);
  return err;
}

void Tone(Stack& stack, CallKey key, DWORD toneMode, DWORD durationMs) {
  Call* call = stack.Find(key);
  if (call && call->connected) MediaTone(*call, toneMode, durationMs);
}

void Digits(Stack& stack, CallKey key, const std::string& digits, DWORD durationMs) {
  Call* call = stack.Find(key);
  if (call && call->connected) MediaDigits(*call, digits, durationMs);
}

void Answer(Stack& stack, CallKey key, DWORD requestId) {
  LineEvents& events = stack.Events();
  Call* call = stack.Find(key);
  if (!call || call->connected) {
    if (requestId) events.RequestDone(requestId, LINEERR_INVALCALLSTATE);
    return;
  }
  if (AnswerAfterHold(*call, requestId)) return;
  ::mbuf* desc = nullptr;
  int err = sdp_encode(&desc, call->sdp, !call->hasOffer);
  if (!err) err = sipsess_answer(call->sess, 200, "OK", desc, "%s", SessionTimerHeaders(*call).c_str());
  mem_deref(desc);
  if (err) {
    Log(*call->line->config, std::string("could not answer: ") + std::strerror(err));
    if (requestId) events.RequestDone(requestId, LINEERR_OPERATIONFAILED);
    return;
  }
  call->connected = true;
  tmr_cancel(&call->ring);
  MediaStart(*call);
  SessionTimerStart(*call);
  if (requestId) events.RequestDone(requestId, 0);
  events.CallState(key, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
}

// A call the far end already ended is gone here; dropping it still succeeds,
// as dropping a disconnected call does on any line. Releasing the session
// does the SIP side: BYE for a connected call, CANCEL for one we placed that
// is not answered yet, nothing for one already refused (busy).
void Drop(Stack& stack, CallKey key, DWORD requestId) {
  LineEvents& events = stack.Events();
  Call* call = stack.Find(key);
  const bool found = call != nullptr;
  if (found) {
    const char* what = "hung up";
    if (call->outgoing && call->busy)
      what = "released the busy call";
    else if (call->outgoing && !call->connected)
      what = "cancelled the call";
    else if (!call->connected)
      what = "refused the call";
    if (!call->outgoing && !call->connected) (void)sipsess_reject(call->sess, 486, "Busy Here", nullptr);
    Log(*call->line->config, what);
    call->line->Release(*call);
  }
  if (requestId) events.RequestDone(requestId, 0);
  if (found) events.CallState(key, LINECALLSTATE_IDLE, 0);
}

}  // namespace telephony::sip
