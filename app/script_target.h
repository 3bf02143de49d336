// What a script asks of the main window beyond pressing its buttons: the
// open and call commands with the device or number given outright, so no
// dialog or prompt waits for an answer nobody will type; and which event a
// log line comes from, so a script can wait for the event itself.
#pragma once

#include "app/event_log_lines.h"
#include "platform/classlib/sysutils.h"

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
};
