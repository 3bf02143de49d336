// What the console asks of the main window about what it keeps: its log
// (cleared, saved, stamped with times) and its call history. A window
// without them is driven as before; the commands then say so.
#pragma once

#include "app/history/call_store.h"
#include "platform/classlib/sysutils.h"

class TLogHistoryTarget {
 public:
  virtual ~TLogHistoryTarget() = default;
  virtual void ClearLog() = 0;
  // Writes the log to a new file; false with the reason when it cannot.
  virtual bool SaveLog(const AnsiString& path, AnsiString* error) = 0;
  virtual void SetLogTimestamps(bool on) = 0;
  virtual bool LogTimestamps() const = 0;
  // Null when the store could not be opened (the reason was logged).
  virtual history::CallStore* CallHistory() = 0;
};
