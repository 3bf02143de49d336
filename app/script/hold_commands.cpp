// hold, unhold, transfer and calls: a second call and the hand-over of a
// call, from the console or a script.
#include "app/script/command_interpreter.h"
#include "app/script/script_target.h"

bool CommandInterpreter::HoldCommand(const AnsiString& word, const AnsiString& argument) {
  if (word != "hold" && word != "unhold" && word != "transfer" && word != "calls") return false;
  TScriptTarget* target = ScriptTarget(word);
  if (!target) return true;
  if (word == "calls") {
    const std::vector<AnsiString> lines = target->CallsNow();
    if (lines.empty()) host_.Print("calls: none");
    for (const AnsiString& line : lines) host_.Print(line);
    return true;
  }
  if (word == "transfer" && argument.empty()) {
    host_.Print("transfer: give the address to hand the call to, e.g. transfer 5559876");
    host_.Fail(kCommandNotUnderstood);
    return true;
  }
  // The request or its refusal is in the log already.
  const bool taken = word == "hold"     ? target->HoldNow()
                     : word == "unhold" ? target->UnholdNow()
                                        : target->TransferNow(argument);
  if (!taken) host_.Fail(kCommandFailed);
  return true;
}
