// The commands that let the console face run unattended: `wait` for a log
// line, and `open` and `call` with their device or number given, so no
// dialog or prompt stops a script. Only what a line asks for is here; the
// face carries it out.
#pragma once

#include <optional>
#include <vector>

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

struct ScriptCommand {
  enum class Kind {
    Other,  // not one of these, or open or call that asks (no argument)
    Wait,
    Open,
    Call,
    Invalid  // one of these, with arguments it cannot take; see error
  };
  Kind kind = Kind::Other;
  AnsiString text;                       // Wait: what the log line must contain; Call: the number
  double seconds = kDefaultWaitSeconds;  // Wait
  unsigned long device = 0;              // Open
  AnsiString error;                      // Invalid: a line for the operator
};
ScriptCommand ParseScriptCommand(const CommandSplit& command);

// The log's lines as `wait` sees them. Each wait looks from just after the
// line the previous one took, so a line that came before its wait began (a
// quick connect, say) still counts, and two waits for the same text need
// two lines.
class WaitedLogLines {
 public:
  void Add(const AnsiString& line) { lines_.push_back(line); }
  // Whether a line not yet looked past contains `text`; takes it if so.
  bool Take(const AnsiString& text);
  // A wait that gave up has looked at every line there is.
  void PassAll() { from_ = lines_.size(); }

 private:
  std::vector<AnsiString> lines_;
  std::size_t from_ = 0;
};

// "30", "0.5": how a time-out is shown.
AnsiString SecondsText(double seconds);
