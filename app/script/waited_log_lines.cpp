/*
 * Keeps a bounded queue of log lines for script waits. Take consumes the first match and every
 * line before it, and Add drops the oldest lines once the line or byte limit is passed.
 */
#include "app/script/waited_log_lines.h"

bool LogPattern::Matches(const AnsiString& line, const EventLabels& labels) const {
  return event ? labels.Has(text) : line.find(text) != AnsiString::npos;
}

AnsiString LogPattern::Description() const { return event ? "event " + text : "\"" + text + "\""; }

void WaitedLogLines::Add(const AnsiString& line, const EventLabels& labels) {
  lines_.push_back(Line{line, labels});
  // Counted before trimming. The trim loop keeps at least one line, so a single line longer than
  // kMaxBytes still stays.
  bytes_ += line.size();
  while (lines_.size() > kMaxLines || (bytes_ > kMaxBytes && lines_.size() > 1)) DropOldest();
}

bool WaitedLogLines::Take(const LogPattern& pattern) {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!pattern.Matches(lines_[i].text, lines_[i].labels)) continue;
    // This line and those before it are behind every later wait.
    for (std::size_t n = 0; n <= i; ++n) DropOldest();
    return true;
  }
  return false;
}

void WaitedLogLines::PassAll() {
  lines_.clear();
  bytes_ = 0;
}

void WaitedLogLines::DropOldest() {
  bytes_ -= lines_.front().text.size();
  lines_.pop_front();
}
