/*
 * Prints the interpreter's command list through host_.Print. It first lists every entry of
 * kButtonCommands and kEditCommands with its help text, then the fixed commands. The defaults
 * shown come from kDefaultWaitSeconds, kDefaultDigitSeconds and kDefaultHistoryCalls, so the text
 * follows those constants.
 */
#include <algorithm>
#include <string>

#include "app/script/command_interpreter.h"
#include "app/script/form_controls.h"

namespace {

AnsiString Pad(AnsiString text) {
  // Pads to a column of 18 and leaves at least one space after the word. For example, "open N"
  // becomes 18 characters, while a 20-character usage becomes 21.
  text.resize(std::max<std::size_t>(text.size() + 1, 18), ' ');
  return text;
}

}  // namespace

void CommandInterpreter::PrintHelp() {
  host_.Print("Commands:");
  for (const ButtonCommand& c : kButtonCommands) host_.Print("  " + Pad(c.word) + c.help);
  // Edit commands take an optional value, shown as " [value]" after the word.
  for (const EditCommand& c : kEditCommands) host_.Print("  " + Pad(AnsiString(c.word) + " [value]") + c.help);
  host_.Print("  " + Pad("open N") + "open device N without asking");
  host_.Print("  " + Pad("call NUMBER") + "call NUMBER without asking");
  host_.Print("  " + Pad("wait TEXT [SECS]") + "wait until a log line contains TEXT (\"quoted\" with blanks), " +
              SecondsText(kDefaultWaitSeconds) + " s or SECS at most");
  host_.Print("  " + Pad("event LABEL [SECS]") +
              "wait until the line of an event labelled LABEL (LINECALLSTATE_CONNECTED, OnCallerIDEvent...);");
  // Pad("") indents a continuation line to the help column.
  host_.Print("  " + Pad("") + "unlike wait, a caller's name or number can never satisfy it");
  host_.Print("  " + Pad("digits DIGITS") + "send DIGITS (0-9 * # A-D) into the current call");
  // Usages too long for the column are printed alone, with their help on padded lines below.
  host_.Print("  gather N [TERM|-] [SECS] [EXPECTED]");
  host_.Print("  " + Pad("") + "gather up to N digits, ended early by one of TERM; waits " +
              SecondsText(kDefaultDigitSeconds) + " s or SECS for each digit;");
  host_.Print("  " + Pad("") + "fails when none come, or not EXPECTED");
  host_.Print("  " + Pad("digit [SECS] [EXPECTED]") + "wait for the next digit heard (EXPECTED, if given)");
  host_.Print("  check heard|recording REF [--min-snr DB ...]");
  host_.Print("  " + Pad("") + "compare what the far end heard, or the last recording, with REF");
  host_.Print("  looptest ADDRESS REF [--max-lost N ...]");
  host_.Print("  " + Pad("") + "call a far end that echoes, play REF, record the echo and compare");
  host_.Print("  " + Pad("hold") + "put the current call on hold");
  host_.Print("  " + Pad("unhold") + "take the held call back (after the other call ends, it is the current one)");
  host_.Print("  " + Pad("transfer ADDRESS") + "hand the current call on to ADDRESS; the call ends here");
  host_.Print("  " + Pad("calls") + "the line's calls: handle, state, far end; * marks the current call");
  host_.Print("  " + Pad("tones [on|off]") + "show or set whether calls are watched for tones (busy, fax...)");
  // The count is converted with std::to_string and joined to the text as a C string.
  host_.Print("  " + Pad("history [N]") + "the last N calls (" + std::to_string(kDefaultHistoryCalls).c_str() +
              " if not given), newest first");
  host_.Print("  " + Pad("history --csv FILE") + "write every call to FILE, a new file, as CSV");
  host_.Print("  " + Pad("log clear") + "empty the log");
  host_.Print("  " + Pad("log save FILE") + "write the log to FILE, a new file, time stamps included when shown");
  host_.Print("  " + Pad("log timestamps [on|off]") + "show or set whether log lines show their time in front");
  host_.Print("  " + Pad("help") + "this list");
  host_.Print("  " + Pad("quit") + "save the settings and leave (end of input does the same)");
  // These two lines describe how play and record overlap with the commands that follow them,
  // rather than any single command.
  host_.Print("While play or record runs, the lines after it run at once (stop, hangup, wav...); a wait");
  host_.Print("holds the lines after it, not the sound; play, record, open and call wait for it to end.");
}
