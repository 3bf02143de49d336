// The commands that let a script run unattended: `wait` for a log line and
// `event` for a logged event, and `open` and `call` with their device or
// number given, so no dialog or prompt stops a script. Only what a line
// asks for is here; the interpreter carries it out.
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
    Digits,    // digits DIGITS: send them
    Gather,    // gather or digit
    Tones,     // tones on|off, or tones alone to show
    Check,     // check heard|recording REFERENCE [thresholds]
    LoopTest,  // looptest ADDRESS REFERENCE [thresholds]
    Invalid    // one of these, with arguments it cannot take; see error
  };
  Kind kind = Kind::Other;
  // Wait: the text or label; Call: the number; Digits: the digits; Gather:
  // the command's word; Check, LoopTest: the arguments as typed
  AnsiString text;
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

// "30", "0.5": how a time-out is shown.
AnsiString SecondsText(double seconds);
