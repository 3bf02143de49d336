// What a script asks of the main window beyond pressing its buttons: the
// open and call commands with the device or number given outright, so no
// dialog or prompt waits for an answer nobody will type; which event a log
// line comes from, so a script can wait for the event itself; and digits
// sent and gathered, so a script can find its way through a voice menu and
// check what it heard.
#pragma once

#include <optional>
#include <vector>

#include "app/event_log_lines.h"
#include "platform/classlib/sysutils.h"

// A check of the call's audio: its figures on one line (also logged), and
// when it failed, why (a threshold missed, a file that cannot be read).
struct CheckOutcome {
  bool passed = false;
  AnsiString figures;
  AnsiString failure;
};

struct GatheredDigits {
  AnsiString digits;
  DWORD termination = 0;  // a LINEGATHERTERM_ value
};

class TScriptTarget {
 public:
  virtual ~TScriptTarget() = default;
  // Open Tapi Device on that device; false when it did not open. A failure
  // to read the device's capabilities is thrown.
  virtual bool OpenDeviceNumber(unsigned long deviceId) = 0;
  // Make A Call to that number, remembered as the prompt's would be.
  virtual void CallNumber(const AnsiString& number) = 0;
  // While a line is being added to the log: the event it was built from;
  // none for other lines (a command's outcome, say).
  virtual const EventLabels* EventBeingLogged() const { return nullptr; }

  // Digits and tones on the current call, for the script commands that
  // press keys and check what came back. Sends the digits; a refusal is
  // logged and gives false.
  virtual bool SendDigitsNow(const AnsiString& /*digits*/) { return false; }
  // Starts gathering up to `count` digits, ended early by a digit of
  // `termination` or by timeoutMs without a (next) digit; the ticket to
  // ask for its outcome, or none when the line refused (which is logged).
  virtual std::optional<unsigned> GatherDigitsNow(int /*count*/, const AnsiString& /*termination*/, int /*timeoutMs*/) {
    return std::nullopt;
  }
  // The outcome once the gathering has ended; asked once.
  virtual std::optional<GatheredDigits> GatheringOutcome(unsigned /*ticket*/) { return std::nullopt; }
  virtual void CancelGatheringNow() {}
  // Whether calls are watched for tones too, from the current call on.
  virtual void SetWatchTones(bool /*watch*/) {}
  virtual bool WatchesTones() const { return false; }

  // Hold, unhold and blind transfer, on the current call or, when that one
  // is not in the state the request needs, on the line's call that is.
  // The request or the refusal is logged (one line); false when refused.
  virtual bool HoldNow() { return false; }
  virtual bool UnholdNow() { return false; }
  virtual bool TransferNow(const AnsiString& /*address*/) { return false; }
  // The line's calls, one line each: handle, state, far end; the current
  // call marked.
  virtual std::vector<AnsiString> CallsNow() const { return {}; }

  // `check heard REFERENCE [thresholds]` and `check recording REFERENCE
  // [thresholds]`: the arguments after `check`, as typed.
  virtual CheckOutcome RunCheckNow(const AnsiString& /*arguments*/) {
    return {false, "", "checks are not available here"};
  }
  // `looptest ADDRESS REFERENCE [thresholds]`: calls a far end that echoes,
  // plays REFERENCE while recording what comes back, hangs up and compares.
  virtual CheckOutcome RunLoopTestNow(const AnsiString& /*arguments*/) {
    return {false, "", "loop tests are not available here"};
  }
};
