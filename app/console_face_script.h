// The commands that let the console face run unattended: `wait` for a log
// line and `event` for a logged event, and `open` and `call` with their
// device or number given, so no dialog or prompt stops a script. Only what
// a line asks for is here; the face carries it out.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "app/event_log_lines.h"
#include "platform/classlib/sysutils.h"

// A command line's first word (lower case) and the rest, trimmed.
struct CommandSplit {
  AnsiString word;
  AnsiString arguments;
};
CommandSplit SplitCommand(const AnsiString& line);

// Lines a script skips: blank ones and comments.
bool IsCommentOrBlank(const AnsiString& line);

// Arguments are separated by blanks; double quotes keep blanks inside one,
// and \" and \\ stand for themselves inside quotes. Nothing on an error.
std::optional<std::vector<AnsiString>> SplitArguments(const AnsiString& arguments, AnsiString& error);

constexpr double kDefaultWaitSeconds = 30;
// Long enough for any call a script waits for, short enough that a typo in
// the seconds does not hang a run for days.
constexpr double kMaxWaitSeconds = 24 * 60 * 60;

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

// How long `gather` and `digit` wait for the first digit, and for each
// next one: a person at a voice menu takes a few seconds, a machine less.
constexpr double kDefaultDigitSeconds = 10;
// As many digits as the line gathers or sends at once.
constexpr int kMaxScriptDigits = 255;

struct ScriptCommand {
  enum class Kind {
    Other,  // not one of these, or open, call or digits that asks (no argument)
    Wait,   // wait or event
    Open,
    Call,
    Digits,  // digits DIGITS: send them
    Gather,  // gather or digit
    Tones,   // tones on|off, or tones alone to show
    Invalid  // one of these, with arguments it cannot take; see error
  };
  Kind kind = Kind::Other;
  AnsiString text;  // Wait: the text or label; Call: the number; Digits: the digits; Gather: the command's word
  double seconds = kDefaultWaitSeconds;  // Wait; Gather: for the first digit and each next one
  bool event = false;                    // Wait: given as `event LABEL`
  unsigned long device = 0;              // Open
  int count = 0;                         // Gather: how many digits at most
  AnsiString termination;                // Gather: the digits that end it early
  std::optional<AnsiString> expected;    // Gather: what must come
  std::optional<bool> on;                // Tones: on or off; none to show
  AnsiString error;                      // Invalid: a line for the operator
};
ScriptCommand ParseScriptCommand(const CommandSplit& command);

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

// "30", "0.5": how a time-out is shown.
AnsiString SecondsText(double seconds);
