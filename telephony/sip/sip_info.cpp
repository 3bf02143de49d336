// Digits the far end sends as SIP INFO requests in the call's dialog. The
// request is answered at once; a digit is reported as pressed and released
// together, since the request marks one key press and nothing later tells
// its release.
#include <string>

#include "telephony/sip/info_digit.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {

void OnInfo(::sip* sip, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  const std::size_t size = msg->mb ? mbuf_get_left(msg->mb) : 0;
  const std::string_view body(size ? reinterpret_cast<const char*>(mbuf_buf(msg->mb)) : "",
                              size > kMaxInfoBody + 1 ? kMaxInfoBody + 1 : size);
  const InfoDigit read =
      ReadInfoDigit(std::string_view(msg->ctyp.type.p ? msg->ctyp.type.p : "", msg->ctyp.type.l),
                    std::string_view(msg->ctyp.subtype.p ? msg->ctyp.subtype.p : "", msg->ctyp.subtype.l), body);
  switch (read.outcome) {
    case InfoDigit::Outcome::Unsupported:
      Log(*call->line->config, "refused an INFO of type " + Text(msg->ctyp.type).substr(0, 32) + "/" +
                                   Text(msg->ctyp.subtype).substr(0, 32));
      (void)sip_replyf(sip, msg, 415, "Unsupported Media Type",
                       "Accept: application/dtmf-relay, application/dtmf\r\nContent-Length: 0\r\n\r\n");
      return;
    case InfoDigit::Outcome::Malformed:
      Log(*call->line->config, "refused an INFO without a readable digit");
      (void)sip_reply(sip, msg, 400, "Bad Request");
      return;
    case InfoDigit::Outcome::Empty:
      (void)sip_reply(sip, msg, 200, "OK");
      return;
    case InfoDigit::Outcome::Digit:
      break;
  }
  (void)sip_reply(sip, msg, 200, "OK");
  Stack& stack = *call->line->stack;
  if (!call->connected || stack.stopping) return;
  stack.Events().CallDigit(call->key, read.digit, false, DigitSource::SipInfo);
  stack.Events().CallDigit(call->key, read.digit, true, DigitSource::SipInfo);
}

}  // namespace telephony::sip
