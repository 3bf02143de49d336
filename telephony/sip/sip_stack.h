// What the SIP stack's thread owns: a line per device, its call, and the
// handlers libre calls for them. Private to this folder; only the loop
// thread touches any of it.
#pragma once

#include <memory>
// Before libre's header: what it defines breaks <optional> when that comes
// after it.
#include <optional>
#include <string>
#include <vector>

#include <re.h>

#include "telephony/sip/call_watch.h"
#include "telephony/sip/sip_loop.h"
#include "telephony/sip/sip_media.h"
#include "telephony/sip/sip_srtp.h"

namespace telephony::sip {

std::string Text(const pl& p);
void Log(const SipDevice& device, const std::string& what);

struct Line;

struct Call {
  Line* line = nullptr;
  CallKey key = 0;
  ::sipsess* sess = nullptr;
  ::sdp_session* sdp = nullptr;
  ::sdp_media* media = nullptr;
  bool hasOffer = false;
  bool connected = false;
  bool outgoing = false;    // placed by the line, not offered to it
  bool proceeding = false;  // a placed call's far end has answered provisionally
  bool ringback = false;    // ... and is ringing
  bool busy = false;        // ... and was busy: the session is over, the call waits for its drop
  bool earlyMedia = false;  // ... and its audio began with a provisional answer
  int rings = 0;
  ::tmr ring{};
  ::tmr hangup{};  // ends a placed call from outside libre's handlers
  CallWatch watch;
  // The call's RTP stream and its audio; null until the session description
  // is built (see sip_media.h).
  std::unique_ptr<Media, MediaRelease> rtp;
  std::unique_ptr<CallSrtp, CallSrtpRelease> srtp;  // null for a line without SRTP

  // Hold (sip_hold.cpp): ONHOLD while either end holds, CONNECTED when
  // neither does. A re-INVITE of ours is in flight while modifying says so.
  bool holding = false;  // we hold the far end
  bool held = false;     // the far end holds us
  enum class Modify { None, Hold, Unhold } modifying = Modify::None;
  DWORD modifyRequest = 0;
  std::uint16_t modifyRefused = 0;  // the far end's refusal, read off the wire
  ::tmr modifyEnd{};
  CallKey answerAfterHold = 0;  // the line's other call, answered once this one is held
  DWORD answerRequest = 0;
  // Transfer (sip_refer.cpp): our REFER is out and its NOTIFYs are
  // followed; for a call placed because of the far end's REFER, the call
  // that asked (its NOTIFYs tell how ours went).
  bool transferring = false;
  CallKey referrer = 0;

  Call() {
    tmr_init(&ring);
    tmr_init(&hangup);
    tmr_init(&modifyEnd);
  }
  ~Call() {
    tmr_cancel(&ring);
    tmr_cancel(&hangup);
    tmr_cancel(&modifyEnd);
    srtp.reset();  // it hooks the RTP socket, so it goes first
    rtp.reset();
    mem_deref(sess);  // a connected call's session says BYE on its way out
    mem_deref(sdp);
  }
};

struct Stack;

// A call is about to go: requests it still owes an outcome fail, and a far
// end that asked for it by REFER hears that it ended.
void CallEnding(Call& call);

struct Line {
  Stack* stack = nullptr;
  DWORD device = 0;
  const SipDevice* config = nullptr;
  std::string user;
  ::sip* sip = nullptr;
  ::sipsess_sock* sock = nullptr;
  ::sa laddr{};
  // A call, and with call waiting or a transfer a second one beside it;
  // either slot can be the one that is free.
  std::unique_ptr<Call> call;
  std::unique_ptr<Call> second;
  ::sipreg* reg = nullptr;        // null without a registrar
  ::sip_lsnr* updates = nullptr;  // the UPDATEs of the line's calls
  enum class Registration { Unknown, InService, OutOfService } registration = Registration::Unknown;
  ::tls* tls = nullptr;            // a TLS line's context (sip_tls.h)
  std::string tlsPeer;             // the host of the call in progress: dialled, or the caller's
  std::uint32_t granted = 0;       // the binding's lifetime the registrar last granted, seconds
  ::tmr retry{};                   // registers afresh after a failure (sip_register.cpp)
  unsigned fresh = 0;              // registrations made afresh: the Contact's user tells them apart
  ::sip_lsnr* notifies = nullptr;  // NOTIFYs about our REFERs

  std::unique_ptr<Call>& FreeSlot() { return call ? second : call; }
  bool Full() const { return call && second; }
  Call* Other(const Call& c) const { return call.get() == &c ? second.get() : call.get(); }
  void Release(Call& c) {
    CallEnding(c);
    if (call.get() == &c)
      call.reset();
    else if (second.get() == &c)
      second.reset();
  }

  ::dnsc* dnsc = nullptr;  // looks up the account's host names (sip_dns.cpp)

  Line() { tmr_init(&retry); }
  ~Line() {
    tmr_cancel(&retry);
    call.reset();
    second.reset();
    mem_deref(notifies);
    mem_deref(reg);  // unregisters while the transport is still there
    mem_deref(sock);
    mem_deref(updates);
    if (sip) sip_close(sip, true);
    mem_deref(sip);
    mem_deref(tls);
    mem_deref(dnsc);
  }
};

// Everything the loop thread owns.
struct Stack {
  SipProvider::Loop* loop = nullptr;
  std::vector<std::unique_ptr<Line>> lines;
  bool stopping = false;

  LineEvents& Events() const { return *loop->events; }

  Call* Find(CallKey key) const {
    for (const auto& line : lines)
      for (Call* call : {line->call.get(), line->second.get()})
        if (call && call->key == key) return call;
    return nullptr;
  }
};

// libre's handler for a new INVITE on a line (arg: the Line).
void OnInvite(const ::sip_msg* msg, void* arg);
// The service's requests, run on the loop thread.
void Answer(Stack& stack, CallKey key, DWORD requestId);
void Drop(Stack& stack, CallKey key, DWORD requestId);
void MakeCall(Stack& stack, DWORD device, CallKey key, DWORD requestId, const OutgoingCall& request);
void Tone(Stack& stack, CallKey key, DWORD toneMode, DWORD durationMs);
void Digits(Stack& stack, CallKey key, const std::string& digits, DWORD durationMs);
// libre's handler for an INFO in a call's dialog (arg: the Call): digits
// the far end signals.
void OnInfo(::sip* sip, const ::sip_msg* msg, void* arg);

// Registers the line at its registrar when it has one; why it cannot, or
// empty.
std::string Register(Line& line);
// The line's DNS client for the names in its account; what went wrong
// making it (the line still works with addresses), or empty.
std::string NameResolver(Line& line);
// Why a request to `uri` (empty: not known here) failed without an answer,
// for the log.
std::string RequestFailure(int err, const std::string& uri);
// The user of the Contact the line registers, which a proxy's INVITE for
// the line is addressed to.
std::string ContactUser(const Line& line);
// Digest credentials of the line's account for libre (arg: the Line).
int LineCredentials(char** user, char** password, const char* realm, void* arg);

// Hold (sip_hold.cpp). Requests of the service:
void Hold(Stack& stack, CallKey key, DWORD requestId);
void Unhold(Stack& stack, CallKey key, DWORD requestId);
// Answering a waiting call holds the line's connected one first: true when
// that hold is on its way and the answer will follow it.
bool AnswerAfterHold(Call& call, DWORD requestId);
// The far end's offer was taken (call.media has it): it may hold or resume.
void FarEndOffered(Call& call);
// The far end answered our re-INVITE.
void ReinviteAnswered(Call& call);
// Watches the line's responses for refusals of our re-INVITEs, which
// libre's session does not report.
void WatchReinvites(Line& line);

// Transfer (sip_refer.cpp).
void BlindTransfer(Stack& stack, CallKey key, DWORD requestId, const std::string& address);
// libre's handler for a REFER in a call's dialog (arg: the Call).
void OnRefer(::sip* sip, const ::sip_msg* msg, void* arg);
// Takes NOTIFYs about a REFER of ours (arg: the Line); false for others.
bool OnNotify(const ::sip_msg* msg, void* arg);
// A call placed for the far end's REFER got a final answer (200: connected).
void TellReferrer(Call& placed, std::uint16_t code, const std::string& reason);
// Places a call from the line to a SIP URI in its free slot; 0 or an errno
// value. The call reports its states from then on.
int Dial(Line& line, CallKey key, const std::string& target, CallKey referrer);

// The call's session description with its media line (the RTP port from
// MediaOpen), the line's codecs and telephone events; 0 or an errno value.
int BuildSdp(Call& call);

}  // namespace telephony::sip
