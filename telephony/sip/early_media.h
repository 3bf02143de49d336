// Early media: the far end's audio before it answers a call the line placed
// (an announcement, its own ring-back), carried by a provisional answer's
// session description.
#pragma once

struct sip_msg;

namespace telephony::sip {

struct Call;

// A placed call's provisional answer: one with a session description starts
// the call's audio, heard and recorded but not sent to, until the answer.
void EarlyMediaOn(Call& call, const ::sip_msg* msg);

// Whether the final answer leaves out the session description that an
// earlier provisional answer gave: that one stands then.
bool EarlyAnswerStands(const Call& call, const ::sip_msg* msg);

}  // namespace telephony::sip
