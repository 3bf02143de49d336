// The audio codings a SIP line speaks (PCMU, PCMA, G.722), how its session
// descriptions name them, comfort noise and the packet time, and one call's
// coders. Only the loop thread uses these.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/g711.h"
#include "audio/g722.h"
#include "telephony/sip/sip_config.h"

struct sdp_media;

namespace telephony::sip {

// The packet time both sides assume when a description names none.
constexpr int kDefaultPtimeMs = 20;

// Whether a payload type is audio the line codes: the static types of
// PCMU, PCMA and G.722. Comfort noise and events are not.
bool IsLineCodec(int payloadType);

// The line's formats for its offer or answer: the account's codecs in the
// order it lists them, comfort noise beside them (the line hears it; it
// never sends it), and a=ptime when the account's packet time is not 20 ms.
// 0 or an errno value.
int AddCodecFormats(::sdp_media* media, const SipDevice& config);

// The packet time the line sends with: the far end's a=ptime when it names
// one the line can make (10 to 120 ms in steps of 10), else the account's;
// no longer than the far end's a=maxptime.
int SendPtimeMs(const ::sdp_media* media, const SipDevice& config);

// One call's coders. A G.722 coder keeps state from packet to packet, so
// each call has its own; received packets are decoded by their own payload
// type, whichever of the line's codecs that is.
class CallCodec {
 public:
  // The codec the line sends with; false for a type that is not one.
  bool Select(int payloadType);
  // One byte per 8 kHz sample for each of the line's codecs.
  void Encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);
  // False for a payload type that is not one of the line's codecs.
  bool Decode(int payloadType, std::span<const std::uint8_t> payload, std::vector<std::int16_t>& out);
  // A new stream from the far end: a decoder with state starts afresh.
  void NewStream();

 private:
  int sendType_ = audio::kPcmuPayloadType;
  std::unique_ptr<audio::G722Encoder> g722Out_;
  std::unique_ptr<audio::G722Decoder> g722In_;
};

}  // namespace telephony::sip
