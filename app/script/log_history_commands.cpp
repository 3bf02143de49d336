/*
 * Carries out history and log against a form that is a TLogHistoryTarget. Records finds that form,
 * and when the form is not one it prints and fails on its own. history either prints the last N
 * calls from the call store or, with --csv FILE, exports them to a new file; either way the store
 * is flushed first. log clears, saves, or shows and sets the time stamps of the form's log. Bad
 * arguments end with kCommandNotUnderstood, and failures to read or write end with kCommandFailed.
 */
#include <sys/stat.h>

#include <exception>
#include <string>
#include <vector>

#include "app/call_history_line.h"
#include "app/log_history_target.h"
#include "app/script/command_interpreter.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/harmless_text.h"

namespace {

// The most calls N may ask for; larger counts are refused, not clipped.
constexpr std::size_t kMostHistoryCalls = 100000;

}  // namespace

TLogHistoryTarget* CommandInterpreter::Records(const AnsiString& word) {
  auto* target = dynamic_cast<TLogHistoryTarget*>(host_.Form());
  if (!target) {
    host_.Print(word + ": this window keeps no log or call history of its own.");
    host_.Fail(kCommandNotUnderstood);
  }
  return target;
}

void CommandInterpreter::History(const AnsiString& argument) {
  TLogHistoryTarget* target = Records("history");
  if (!target) return;
  const CommandSplit split = SplitCommand(argument);
  std::size_t count = kDefaultHistoryCalls;
  // --csv is honoured only as the first word; 'history 5 --csv x' is not all digits and is
  // refused.
  const bool csv = split.word == "--csv";
  if (csv) {
    if (split.arguments.empty()) {
      host_.Print("history: --csv needs the FILE to write.");
      return host_.Fail(kCommandNotUnderstood);
    }
  } else if (!argument.empty()) {
    const std::string& text = argument;
    // At most six digits keeps stoul within range; '0', '100001' and '1000000' are all refused
    // with the same message.
    const bool digits = text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 6;
    count = digits ? std::stoul(text) : 0;
    if (count == 0 || count > kMostHistoryCalls) {
      host_.Print("history: N is a number of calls from 1 to " + AnsiString(std::to_string(kMostHistoryCalls)) +
                  ", not '" + HarmlessText(text) + "'.");
      return host_.Fail(kCommandNotUnderstood);
    }
  }
  history::CallStore* store = target->CallHistory();
  if (!store) {
    host_.Print("history: the call history is unavailable; the log says why.");
    return host_.Fail(kCommandFailed);
  }
  try {
    // What is shown or written is on the disk: a bench killed right after
    // still has it.
    store->Flush();
    if (csv) {
      const AnsiString& file = split.arguments;
      const AnsiString shown = HarmlessText(file);
      struct stat st {};
      // lstat does not follow a symbolic link, so any existing entry at the path, a link included,
      // stops the export.
      if (::lstat(file.c_str(), &st) == 0) {
        host_.Print("history: " + shown + " exists already; it is not replaced.");
        return host_.Fail(kCommandFailed);
      }
      // An inner catch, so a write failure names the file; errors from Flush or Last fall to the
      // outer catch.
      try {
        store->ExportCsv(file);
      } catch (const std::exception& e) {
        host_.Print("history: cannot write " + shown + ": " + HarmlessText(e.what()));
        return host_.Fail(kCommandFailed);
      }
      return host_.Print("history: written to " + shown);
    }
    const std::vector<history::CallRecord> calls = store->Last(count);
    if (calls.empty()) host_.Print("history: no calls yet.");
    for (const history::CallRecord& call : calls) host_.Print(CallHistoryLine(call));
  } catch (const std::exception& e) {
    host_.Print("history: the call history cannot be read: " + HarmlessText(e.what()));
    host_.Fail(kCommandFailed);
  }
}

void CommandInterpreter::Log(const AnsiString& argument) {
  TLogHistoryTarget* target = Records("log");
  if (!target) return;
  const CommandSplit split = SplitCommand(argument);
  // Each word takes only its exact arguments; 'log clear now', or 'log save' without a file, falls
  // through to the usage line.
  if (split.word == "clear" && split.arguments.empty()) {
    target->ClearLog();
    return host_.Print("log: cleared");
  }
  if (split.word == "save" && !split.arguments.empty()) {
    AnsiString error;
    if (target->SaveLog(split.arguments, &error)) return host_.Print("log: saved to " + HarmlessText(split.arguments));
    host_.Print("log: not saved: " + HarmlessText(error));
    return host_.Fail(kCommandFailed);
  }
  if (split.word == "timestamps" && (split.arguments.empty() || split.arguments == "on" || split.arguments == "off")) {
    if (!split.arguments.empty()) target->SetLogTimestamps(split.arguments == "on");
    return host_.Print(AnsiString("log timestamps: ") + (target->LogTimestamps() ? "on" : "off"));
  }
  host_.Print("log: give 'clear', 'save FILE' or 'timestamps [on|off]'.");
  host_.Fail(kCommandNotUnderstood);
}
