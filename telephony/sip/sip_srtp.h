// SDES-keyed SRTP for a call's audio: the crypto lines of the line's offer
// and answer, and the encryption of what the call's RTP socket sends and
// receives. Private to this folder; loop thread only. Every function does
// nothing for a line whose srtp setting is off.
#pragma once

#include <memory>
#include <string>

namespace telephony::sip {

struct Call;
struct CallSrtp;

struct CallSrtpRelease {
  void operator()(CallSrtp* srtp) const;
};

// The media line's profile in the line's offer.
const char* SrtpProfile(const Call& call);
// Puts the line's key in the call's session description (after its media
// line is added); 0 or an errno value.
int SrtpOffer(Call& call);
// The far end's offer is decoded: takes its first crypto line the line
// can use and answers it with the line's own key. Empty, or why the offer
// is refused (488).
std::string SrtpTakeOffer(Call& call);
// The far end's answer to the line's offer is decoded: empty, or why the
// call cannot go on.
std::string SrtpTakeAnswer(Call& call);
// Media starts (or follows a new offer): packets on the RTP socket (and
// the RTCP one, when there is one) are encrypted and decrypted from now on
// if SRTP was agreed.
void SrtpStart(Call& call, void* rtpSocket, void* rtcpSocket);
// A final refusal of the line's offer: what the log should say about it,
// or empty when SRTP is not the likely cause.
std::string SrtpRefusal(const Call& call, int statusCode);

}  // namespace telephony::sip
