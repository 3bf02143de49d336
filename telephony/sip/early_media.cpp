// A far end that plays an announcement or its own ring-back before it
// answers sends it as early media: its 180 or 183 carries the answer to our
// offer, and the audio flows from then on. The line records it and listens
// to it for tones and digits as it would in a connected call, so a
// recording started at ringback holds what the far end said before the
// answer; what is played meanwhile is not sent, as nobody has picked up.
// The call's states stay those of an unanswered call until the 200, whose
// own session description, where it differs, is followed.
#include "telephony/sip/early_media.h"

#include <cstring>

#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

bool HasDescription(const ::sip_msg* msg) {
  return msg->mb && mbuf_get_left(msg->mb) > 0 && msg_ctype_cmp(&msg->ctyp, "application", "sdp");
}

}  // namespace

void EarlyMediaOn(Call& call, const ::sip_msg* msg) {
  if (call.connected || call.line->stack->stopping || !HasDescription(msg)) return;
  const SipDevice& config = *call.line->config;
  // Decoding moves the body's position; the message is libre's and may be
  // read again.
  const std::size_t pos = msg->mb->pos;
  const int err = sdp_decode(call.sdp, msg->mb, false);
  msg->mb->pos = pos;
  if (err) {
    Log(config, std::string("ignored the far end's early session description: ") + std::strerror(err));
    return;
  }
  if (!AudioFormat(call.media)) {
    Log(config, "ignored early media without a codec we offered");
    return;
  }
  if (!call.earlyMedia) Log(config, "early media from the far end (" + std::to_string(msg->scode) + ")");
  if (!call.earlyMedia) call.line->stack->Events().CallEarlyMedia(call.key);
  call.earlyMedia = true;
  MediaStart(call);
}

bool EarlyAnswerStands(const Call& call, const ::sip_msg* msg) { return call.earlyMedia && !HasDescription(msg); }

}  // namespace telephony::sip
