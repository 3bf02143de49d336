// A connected call whose far end has gone silent (its phone lost power, a
// NAT binding timed out, a gateway crashed) would otherwise stay up for
// ever: nothing in SIP says it is gone. With the account's rtp_timeout_s,
// the line ends such a call. A call on hold, either way, is expected to be
// quiet: the far end's description says so (sendonly, recvonly or inactive,
// or no address), and the clock starts again when the hold ends.
#include <algorithm>

#include "telephony/sip/call_watch.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

// Looked at this often, so the call ends within this much of its time.
constexpr std::uint64_t kLookMs = 250;

bool Held(const Call& call) {
  if (!call.media) return true;
  const ::sa* far = sdp_media_raddr(call.media);
  return sdp_media_rdir(call.media) != SDP_SENDRECV || sdp_media_ldir(call.media) != SDP_SENDRECV || !far ||
         !sa_isset(far, SA_ADDR);
}

void Look(void* arg) {
  auto& call = *static_cast<Call*>(arg);
  const std::uint64_t now = tmr_jiffies();
  CallWatch& w = call.watch;
  if (Held(call)) w.quietFromMs = now;
  w.quietFromMs = std::max(w.quietFromMs, MediaHeardMs(call));
  const auto limitMs = static_cast<std::uint64_t>(call.line->config->rtpTimeoutS) * 1000;
  if (now - w.quietFromMs >= limitMs) {
    Log(*call.line->config,
        "no audio from the far end for " + std::to_string(call.line->config->rtpTimeoutS) + " s; hanging up");
    return EndCall(call, LINEDISCONNECTMODE_UNAVAIL);
  }
  tmr_start(&w.media, std::min(kLookMs, limitMs), Look, &call);
}

}  // namespace

void WatchMedia(Call& call) {
  if (call.line->config->rtpTimeoutS <= 0 || tmr_isrunning(&call.watch.media)) return;
  call.watch.quietFromMs = tmr_jiffies();
  tmr_start(&call.watch.media, kLookMs, Look, &call);
}

void EndCall(Call& call, DWORD mode) {
  Line& line = *call.line;
  const CallKey key = call.key;
  line.Release(call);  // a connected session says BYE on its way out
  if (line.stack->stopping) return;
  LineEvents& events = line.stack->Events();
  events.CallState(key, LINECALLSTATE_DISCONNECTED, mode);
  events.CallState(key, LINECALLSTATE_IDLE, 0);
}

}  // namespace telephony::sip
