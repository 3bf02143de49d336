// The calls on the open line at once: a held call and a second one while
// call waiting, or a call handed back by a transfer. Told as any watcher is;
// asked by the commands that pick which call they act on and by `calls`.
#pragma once

#include <optional>
#include <vector>

#include "app/call_watcher.h"

class LineCalls : public TCallWatcher {
 public:
  struct Row {
    HCALL hCall = 0;
    DWORD state = 0;
    AnsiString farEnd;  // harmless and bounded; empty while unknown
  };
  // Bounded: a line that never reports its calls' ends cannot grow this.
  static constexpr std::size_t kMaxCalls = 16;

  void CallStateChanged(HCALL hCall, DWORD state, DWORD detail, const LINECALLINFO* info) override;
  void CallerID(HCALL hCall, const AnsiString& name, const AnsiString& number, int callType) override;

  // In the order the calls were first seen.
  const std::vector<Row>& Rows() const { return rows_; }
  // The first call in `state` other than `except`.
  std::optional<HCALL> InState(DWORD state, HCALL except = 0) const;
  std::optional<DWORD> StateOf(HCALL hCall) const;

 private:
  Row& FindOrAdd(HCALL hCall);
  std::vector<Row> rows_;
};

// "65537 on hold Ann 5551234", one call of `calls`.
AnsiString LineCallText(const LineCalls::Row& row);
