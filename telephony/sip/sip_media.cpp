// Stands in for the call's audio until RTP is carried: no socket, and the
// port after the SIP port goes into the description.
#include "telephony/sip/sip_media.h"

#include "telephony/sip/sip_stack.h"

namespace telephony::sip {

struct Media {
  std::uint16_t port = 0;
};

void MediaRelease::operator()(Media* media) const { delete media; }

int MediaOpen(Call& call) {
  call.rtp.reset(new Media{static_cast<std::uint16_t>(sa_port(&call.line->laddr) + 2)});
  return 0;
}

std::uint16_t MediaPort(const Call& call) { return call.rtp ? call.rtp->port : 0; }

void MediaStart(Call&) {}

void MediaTone(Call& call, DWORD, DWORD) {
  call.line->stack->Events().CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_DONE, 0, 0);
}

}  // namespace telephony::sip
