// The log as a script's waits read it: what a wait looks for, and the
// lines it can still take.
#pragma once

#include <cstddef>
#include <deque>

#include "app/event_log_lines.h"
#include "platform/classlib/sysutils.h"

// What a wait looks for in the log. `wait` takes any line containing the
// text, whoever put the text there (a caller's name can hold anything);
// `event` takes only a line built from an event with that label.
struct LogPattern {
  AnsiString text;     // part of a line, or a label for `event`
  bool event = false;  // match the line's event labels, not its text
  bool Matches(const AnsiString& line, const EventLabels& labels) const;
  // "\"TEXT\"" or "event LABEL", as a timed-out wait names it.
  AnsiString Description() const;
};

// The log's lines as `wait` sees them. Each wait looks from just after the
// line the previous one took, so a line that came before its wait began (a
// quick connect, say) still counts, and two waits for the same text need
// two lines. Only the lines no wait has looked past are kept, and at most
// kMaxLines of them in kMaxBytes: past that the oldest go, and a wait can
// no longer see them. So a bench left running for weeks, with or without a
// script waiting, keeps a steady size; a script that waits falls behind the
// log by that much only when it stops reading for hours.
class WaitedLogLines {
 public:
  static constexpr std::size_t kMaxLines = 4096;
  static constexpr std::size_t kMaxBytes = 1024 * 1024;

  void Add(const AnsiString& line, const EventLabels& labels = {});
  // Whether a line not yet looked past matches; takes it if so.
  bool Take(const LogPattern& pattern);
  // A wait that gave up has looked at every line there is.
  void PassAll();
  // Lines kept for the next wait, and the bytes of their text.
  std::size_t Kept() const { return lines_.size(); }
  std::size_t KeptBytes() const { return bytes_; }

 private:
  struct Line {
    AnsiString text;
    EventLabels labels;
  };
  void DropOldest();
  std::deque<Line> lines_;  // oldest first, all after the last line taken
  std::size_t bytes_ = 0;
};
