// What a connected call keeps an eye on besides its audio: the far end's
// packets (a call whose far end went silent ends) and the session interval
// (refreshed by the line, or expected from the far end). Loop thread only.
#pragma once

#include <cstdint>
// Before libre's header, which breaks it when it comes first.
#include <optional>
#include <string>

#include <re.h>

#include "platform/os/windef.h"

namespace telephony::sip {

struct Call;

struct CallWatch {
  ::tmr media{};                  // the next look at the far end's packets
  std::uint64_t quietFromMs = 0;  // nothing heard since (or exempt until) then
  ::tmr session{};                // the next refresh, or the interval's end
  int sessionS = 0;               // the agreed session interval; 0: none
  bool lineRefreshes = false;     // ... and the line is the refresher
  bool farSupportsTimer = false;  // the far end's INVITE listed "timer"
  bool retried = false;           // a 422 was answered with a longer interval
  std::string target;             // a placed call's Request-URI, for that retry

  CallWatch() {
    tmr_init(&media);
    tmr_init(&session);
  }
  ~CallWatch() {
    tmr_cancel(&media);
    tmr_cancel(&session);
  }
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;
};

// The call is connected, or its media changed: with the account's
// rtp_timeout_s set, a far end that sends nothing that long while the call
// is not on hold either way ends the call (BYE, DISCONNECTED UNAVAIL).
void WatchMedia(Call& call);

// Ends a connected call from outside libre's handlers: BYE, DISCONNECTED
// with the mode, IDLE.
void EndCall(Call& call, DWORD mode);

}  // namespace telephony::sip
