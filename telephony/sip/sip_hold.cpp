// Hold, both ways. The line holds a call with a re-INVITE whose offer only
// sends (inactive when the far end already holds us) and takes it back with
// one that sends and receives; the far end holds us the same way, or the
// old way with a null connection address. One rule gives the state: ONHOLD
// while either end holds, CONNECTED when neither does.
//
// libre's session tells of an accepted re-INVITE (its answer) but not of a
// refused one, so the line's own responses are watched for that.
#include <cstring>

#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

// A re-INVITE nobody answers ends as its transaction does (64 T1), a
// little later so that libre's own timeout comes first.
constexpr std::uint64_t kReinviteBoundMs = 34000;

// The loop thread's stack, for the trace handler, which libre calls
// without an argument of ours.
thread_local Stack* watched = nullptr;

bool OnHold(const Call& call) { return call.holding || call.held; }

void ReportHold(Call& call, bool wasOnHold) {
  Stack& stack = *call.line->stack;
  if (OnHold(call) == wasOnHold || stack.stopping) return;
  if (OnHold(call))
    stack.Events().CallState(call.key, LINECALLSTATE_ONHOLD, 0);
  else
    stack.Events().CallState(call.key, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
}

// What our side of the session says while nothing changes it.
::sdp_dir SteadyDirection(const Call& call) {
  if (!call.holding) return SDP_SENDRECV;
  return call.held ? SDP_INACTIVE : SDP_SENDONLY;
}

// Offers the session again with our side's direction; 0 or an errno value.
int Reinvite(Call& call, ::sdp_dir dir) {
  sdp_media_set_ldir(call.media, dir);
  ::mbuf* offer = nullptr;
  int err = sdp_encode(&offer, call.sdp, true);
  if (!err) err = sipsess_modify(call.sess, offer);
  mem_deref(offer);
  if (err) sdp_media_set_ldir(call.media, SteadyDirection(call));
  return err;
}

void RefuseNow(Stack& stack, DWORD requestId, LONG result) {
  if (requestId) stack.Events().RequestDone(requestId, result);
}

// The re-INVITE is over without an answer: the call stays as it was, and a
// waiting call that was to be answered after the hold is not.
void ReinviteFailed(Call& call, const std::string& why) {
  Stack& stack = *call.line->stack;
  const bool hold = call.modifying == Call::Modify::Hold;
  Log(*call.line->config, std::string(hold ? "could not hold the call: " : "could not take the call back: ") + why);
  call.modifying = Call::Modify::None;
  call.modifyRefused = 0;
  sdp_media_set_ldir(call.media, SteadyDirection(call));
  const DWORD requestId = call.modifyRequest;
  const DWORD answerRequest = call.answerRequest;
  call.modifyRequest = call.answerRequest = 0;
  call.answerAfterHold = 0;
  if (stack.stopping) return;
  RefuseNow(stack, requestId, LINEERR_OPERATIONFAILED);
  RefuseNow(stack, answerRequest, LINEERR_OPERATIONFAILED);
}

void OnReinviteEnd(void* arg) {
  auto* call = static_cast<Call*>(arg);
  if (call->modifying == Call::Modify::None) return;
  ReinviteFailed(*call, call->modifyRefused ? "the far end answered " + std::to_string(call->modifyRefused)
                                            : std::string("no answer"));
}

bool Start(Call& call, Call::Modify what, DWORD requestId) {
  const ::sdp_dir dir = what == Call::Modify::Unhold ? SDP_SENDRECV : call.held ? SDP_INACTIVE : SDP_SENDONLY;
  if (const int err = Reinvite(call, dir)) {
    Log(*call.line->config, std::string("could not send a re-INVITE: ") + std::strerror(err));
    return false;
  }
  call.modifying = what;
  call.modifyRequest = requestId;
  call.modifyRefused = 0;
  tmr_start(&call.modifyEnd, kReinviteBoundMs, OnReinviteEnd, &call);
  return true;
}

// A response the line received: a final refusal of an INVITE in a dialog
// whose re-INVITE of ours is in flight ends that re-INVITE. Challenges
// and 491 are libre's to retry.
void OnTrace(bool sent, ::sip_transp, const ::sa*, const ::sa*, const std::uint8_t* packet, std::size_t size, void*) {
  if (sent || !watched || size < 12 || std::memcmp(packet, "SIP/2.0 ", 8) != 0) return;
  bool pending = false;
  for (const auto& line : watched->lines)
    for (const Call* c : {line->call.get(), line->second.get()}) pending |= c && c->modifying != Call::Modify::None;
  if (!pending) return;
  ::mbuf* mb = mbuf_alloc(size);
  ::sip_msg* msg = nullptr;
  if (mb && !mbuf_write_mem(mb, packet, size)) {
    mb->pos = 0;
    (void)sip_msg_decode(&msg, mb);
  }
  mem_deref(mb);
  if (!msg) return;
  const std::uint16_t code = msg->scode;
  if (code >= 300 && code != 401 && code != 407 && code != 491 && !pl_strcmp(&msg->cseq.met, "INVITE")) {
    for (const auto& line : watched->lines)
      for (Call* c : {line->call.get(), line->second.get()}) {
        if (!c || c->modifying == Call::Modify::None || !c->sess) continue;
        if (pl_strcmp(&msg->callid, sip_dialog_callid(sipsess_dialog(c->sess)))) continue;
        // Reported from the loop, after libre is done with the response.
        c->modifyRefused = code;
        tmr_start(&c->modifyEnd, 0, OnReinviteEnd, c);
      }
  }
  mem_deref(msg);
}

}  // namespace

void WatchReinvites(Line& line) {
  watched = line.stack;
  sip_set_trace_handler(line.sip, OnTrace);
}

void Hold(Stack& stack, CallKey key, DWORD requestId) {
  Call* call = stack.Find(key);
  if (!call || !call->connected || call->holding || call->modifying != Call::Modify::None)
    return RefuseNow(stack, requestId, LINEERR_INVALCALLSTATE);
  if (!Start(*call, Call::Modify::Hold, requestId)) RefuseNow(stack, requestId, LINEERR_OPERATIONFAILED);
}

void Unhold(Stack& stack, CallKey key, DWORD requestId) {
  Call* call = stack.Find(key);
  if (!call || !call->holding || call->modifying != Call::Modify::None)
    return RefuseNow(stack, requestId, LINEERR_INVALCALLSTATE);
  // The line's other call may be talking: one call at a time.
  if (const Call* other = call->line->Other(*call); other && other->connected && !other->holding)
    return RefuseNow(stack, requestId, LINEERR_INVALCALLSTATE);
  if (!Start(*call, Call::Modify::Unhold, requestId)) RefuseNow(stack, requestId, LINEERR_OPERATIONFAILED);
}

bool AnswerAfterHold(Call& call, DWORD requestId) {
  Call* other = call.line->Other(call);
  if (!other || !other->connected || other->holding) return false;
  Stack& stack = *call.line->stack;
  if (other->modifying != Call::Modify::None || !Start(*other, Call::Modify::Hold, 0)) {
    Log(*call.line->config, "cannot answer the waiting call: the call in progress could not be held");
    RefuseNow(stack, requestId, LINEERR_OPERATIONFAILED);
    return true;
  }
  other->answerAfterHold = call.key;
  other->answerRequest = requestId;
  return true;
}

void ReinviteAnswered(Call& call) {
  if (call.modifying == Call::Modify::None) return;
  tmr_cancel(&call.modifyEnd);
  const bool wasOnHold = OnHold(call);
  call.holding = call.modifying == Call::Modify::Hold;
  call.modifying = Call::Modify::None;
  Log(*call.line->config, call.holding ? "the far end is on hold" : "the far end is back from hold");
  MediaStart(call);
  if (!call.holding) MediaTakeAudio(call);
  Stack& stack = *call.line->stack;
  const DWORD requestId = call.modifyRequest;
  const CallKey answer = call.answerAfterHold;
  const DWORD answerRequest = call.answerRequest;
  call.modifyRequest = call.answerRequest = 0;
  call.answerAfterHold = 0;
  ReportHold(call, wasOnHold);
  if (stack.stopping) return;
  if (requestId) stack.Events().RequestDone(requestId, 0);
  // Within libre's handling of the answer; answering another session from
  // here is safe, as it touches only that one.
  if (answer) Answer(stack, answer, answerRequest);
}

void CallEnding(Call& call) {
  tmr_cancel(&call.modifyEnd);
  if (call.modifying != Call::Modify::None) ReinviteFailed(call, "the call ended");
  TellReferrer(call, 487, "Request Terminated");
}

void FarEndOffered(Call& call) {
  // An offer in the INVITE itself, or an answer's counterpart, is no hold
  // of a call in progress.
  if (!call.connected || !call.media) return;
  const ::sa* far = sdp_media_raddr(call.media);
  const bool nullAddress = far && !sa_isset(far, SA_ADDR);
  const bool held = nullAddress || !(sdp_media_rdir(call.media) & SDP_SENDONLY);
  const bool wasOnHold = OnHold(call);
  const bool changed = held != call.held;
  call.held = held;
  // Our answer mirrors the offer; while we hold too it says so.
  if (call.modifying == Call::Modify::None) sdp_media_set_ldir(call.media, SteadyDirection(call));
  MediaStart(call);
  if (!changed) return;
  Log(*call.line->config, held ? "the far end holds the call" : "the far end took the call back");
  ReportHold(call, wasOnHold);
}

}  // namespace telephony::sip
