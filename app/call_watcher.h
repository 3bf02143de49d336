// What the window learns about its line and its calls, told to whoever
// keeps track of them beside the log: the call history and the status
// area. Told on the main thread, after the log line of the same event (if
// any) was added, in the order the events came.
#pragma once

#include "platform/classlib/sysutils.h"
#include "telephony/digit_source.h"
#include "telephony/tapi.h"

class TCallWatcher {
 public:
  virtual ~TCallWatcher() = default;
  // The line is open on `device`, listed as `name`.
  virtual void LineOpened(unsigned long /*device*/, const AnsiString& /*name*/) {}
  // Make A Call handed `number` to the line, which took the request
  // (`accepted`) or refused it.
  virtual void CallDialled(const AnsiString& /*number*/, bool /*accepted*/) {}
  // Each LINE_CALLSTATE, with the call's information when the component
  // had it: the state, its detail (dwParam2: a disconnect mode, say).
  virtual void CallStateChanged(HCALL /*hCall*/, DWORD /*state*/, DWORD /*detail*/, const LINECALLINFO* /*info*/) {}
  virtual void CallerID(HCALL /*hCall*/, const AnsiString& /*name*/, const AnsiString& /*number*/, int /*callType*/) {}
  // A digit's start as the line heard it.
  virtual void DigitHeard(HCALL /*hCall*/, char /*digit*/, telephony::DigitSource /*source*/) {}
  // A sending of digits ended; `digits` is what went, all of it when
  // `complete`.
  virtual void DigitsSent(HCALL /*hCall*/, const AnsiString& /*digits*/, bool /*complete*/) {}
  virtual void PlayStarted(const AnsiString& /*file*/) {}
  virtual void PlayFinished(const AnsiString& /*file*/, bool /*ok*/, double /*seconds*/) {}
  virtual void RecordingStarted(const AnsiString& /*file*/) {}
  virtual void RecordingFinished(const AnsiString& /*file*/, bool /*ok*/, double /*seconds*/) {}
};
