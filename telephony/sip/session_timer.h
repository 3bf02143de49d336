// Session timers: a call's dialog is refreshed (re-INVITE) every half
// interval by one side, the refresher, and a call whose refresher falls
// silent is ended before the interval runs out, so neither side holds a
// call the other has lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sip_msg;

namespace telephony::sip {

struct Call;
struct Line;
struct SipDevice;

// The shortest interval the line asks for itself; a far end's shorter one
// is still honoured.
constexpr int kMinSessionS = 90;

struct SessionExpires {
  enum class Refresher { Unset, Uac, Uas };
  int seconds = 0;
  Refresher refresher = Refresher::Unset;
};

// "1800;refresher=uac"; none when it holds no interval. The interval is
// brought into 2 s - 1 day: a far end cannot make the line refresh in a
// loop, nor its clock overflow.
std::optional<SessionExpires> ParseSessionExpires(std::string_view value);

// What the line answers an INVITE with: the interval and who refreshes.
struct SessionAnswer {
  int seconds = 0;  // 0: no session timer
  bool lineRefreshes = false;
};
// asked: the INVITE's Session-Expires; minSe: its Min-SE (the least the
// far end takes); ours: the account's session_expires_s (0: none).
SessionAnswer AnswerSession(const std::optional<SessionExpires>& asked, int minSe, bool farSupportsTimer, int ours);

// A placed call's INVITE headers ("" when the account asks for no timer).
std::string SessionTimerRequest(const SipDevice& device, int minSe = 0);
// An offered call: what its INVITE asked, kept for the answer.
void SessionTimerOffered(Call& call, const ::sip_msg* invite);
// The 200 that answers an offered call: its session timer headers.
std::string SessionTimerHeaders(const Call& call);
// The offered call is answered: its timer starts.
void SessionTimerStart(Call& call);
// A placed call is answered: the 200 says whether there is a timer and
// who refreshes.
void SessionTimerAnswered(Call& call, const ::sip_msg* ok);
// The far end sent a re-INVITE in a connected call: the session is
// refreshed (and its interval may change).
void SessionRefreshed(Call& call, const ::sip_msg* request);
// libre 1.1.0 turns an UPDATE away (501); the line takes the UPDATEs of its
// calls' dialogs itself, the way most phones refresh a session. 0 or an
// errno value.
int ListenForUpdates(Line& line);
// The far end refused a placed call with 422: the interval to ask for
// again, or 0 when the call should not be retried.
int SessionRetryInterval(Call& call, const ::sip_msg* refusal);

}  // namespace telephony::sip
