// The time each log line was added, kept beside the lines rather than in
// them: scripts and tests match a line's own text, which must not change
// when stamps are turned on. The stamp is put in front where the line is
// shown or saved.
#pragma once

#include <chrono>
#include <deque>
#include <memory>

#include "platform/classlib/forms.h"
#include "platform/classlib/strings_observer.h"

class LogStamps {
 public:
  using Clock = std::chrono::system_clock;

  // Watches `memo`'s lines from now on and shows them through its
  // LineShown. Must start before anyone who shows the lines watches them,
  // so a line's time is known when it is first shown.
  explicit LogStamps(TMemo& memo);
  ~LogStamps();
  LogStamps(const LogStamps&) = delete;
  LogStamps& operator=(const LogStamps&) = delete;

  void SetOn(bool on) { on_ = on; }
  bool On() const { return on_; }

  // The line as shown: "HH:MM:SS.mmm " in local time in front when on.
  AnsiString Shown(int index) const;
  // "HH:MM:SS.mmm ", local time.
  static AnsiString Stamp(Clock::time_point when);

 private:
  void Changed();

  TMemo& memo_;
  bool on_ = false;
  std::deque<Clock::time_point> added_;  // one per line of the memo
  std::unique_ptr<TStringsObserver> observer_;
};
