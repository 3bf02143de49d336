// A call's audio: its RTP stream, and the line's wave devices that play
// into it and record from it. Only the loop thread calls these functions.
#pragma once

#include <cstdint>
#include <string>

#include "telephony/line_provider.h"

struct sdp_format;
struct sdp_media;

namespace telephony::sip {

struct Call;
struct Media;

// The number the line's offer gives telephone events.
constexpr const char* kEventPayloadType = "101";

// The G.711 format offer and answer agreed on, or null: telephone events
// alone make no call.
const ::sdp_format* AudioFormat(const ::sdp_media* media);

struct MediaRelease {
  void operator()(Media* media) const;
};

// Opens the call's RTP socket on the line's address before the session
// description is built; 0 or an errno value. call.rtp holds it afterwards.
int MediaOpen(Call& call);
// The RTP port MediaOpen took.
std::uint16_t MediaPort(const Call& call);
// When the far end's last packet came (tmr_jiffies), 0 if none yet.
std::uint64_t MediaHeardMs(const Call& call);
// Offer and answer are agreed (call.media has the far end's address and
// format): audio flows both ways from now until the call is released.
// Called again after a new offer or a late answer, it only follows the far
// end's address and format; the stream goes on.
void MediaStart(Call& call);
// A call back from hold takes the line's audio, which a call answered
// meanwhile may have had.
void MediaTakeAudio(Call& call);
// A tone into the call's stream; LINE_GENERATE reports its end.
void MediaTone(Call& call, DWORD toneMode, DWORD durationMs);
// Digits into the call, as telephone events or tones as the line's setting
// and the far end's answer say; LINE_GENERATE reports the end. Empty digits
// only cancel what is being sent.
void MediaDigits(Call& call, const std::string& digits, DWORD durationMs);

}  // namespace telephony::sip
