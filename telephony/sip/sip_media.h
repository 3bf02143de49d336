// A call's audio: its RTP stream, and the line's wave devices that play
// into it and record from it. Only the loop thread calls these functions.
#pragma once

#include <cstdint>
#include <string>

#include "telephony/line_provider.h"

namespace telephony::sip {

struct Call;
struct Media;

struct MediaRelease {
  void operator()(Media* media) const;
};

// Opens the call's RTP socket on the line's address before the session
// description is built; 0 or an errno value. call.rtp holds it afterwards.
int MediaOpen(Call& call);
// The RTP port MediaOpen took.
std::uint16_t MediaPort(const Call& call);
// Offer and answer are agreed (call.media has the far end's address and
// format): audio flows both ways from now until the call is released.
// Called again after a new offer or a late answer, it only follows the far
// end's address and format; the stream goes on.
void MediaStart(Call& call);
// A tone into the call's stream; LINE_GENERATE reports its end.
void MediaTone(Call& call, DWORD toneMode, DWORD durationMs);

}  // namespace telephony::sip
