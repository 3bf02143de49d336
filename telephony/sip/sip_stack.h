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

  Call() {
    tmr_init(&ring);
    tmr_init(&hangup);
  }
  ~Call() {
    tmr_cancel(&ring);
    tmr_cancel(&hangup);
    rtp.reset();
    mem_deref(sess);  // a connected call's session says BYE on its way out
    mem_deref(sdp);
  }
};

struct Stack;

struct Line {
  Stack* stack = nullptr;
  DWORD device = 0;
  const SipDevice* config = nullptr;
  std::string user;
  ::sip* sip = nullptr;
  ::sipsess_sock* sock = nullptr;
  ::sa laddr{};
  std::unique_ptr<Call> call;     // one call at a time per line
  ::sipreg* reg = nullptr;        // null without a registrar
  ::sip_lsnr* updates = nullptr;  // the UPDATEs of the line's calls
  enum class Registration { Unknown, InService, OutOfService } registration = Registration::Unknown;

  ~Line() {
    call.reset();
    mem_deref(reg);  // unregisters while the transport is still there
    mem_deref(sock);
    mem_deref(updates);
    if (sip) sip_close(sip, true);
    mem_deref(sip);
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
      if (line->call && line->call->key == key) return line->call.get();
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
// Digest credentials of the line's account for libre (arg: the Line).
int LineCredentials(char** user, char** password, const char* realm, void* arg);

// The call's session description with its media line (the RTP port from
// MediaOpen), the line's codecs and telephone events; 0 or an errno value.
int BuildSdp(Call& call);

}  // namespace telephony::sip
