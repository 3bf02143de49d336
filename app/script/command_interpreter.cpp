/*
 * Carries out one typed or scripted line at a time. Run skips comments, lets ParseScriptCommand
 * claim the script words, then tries the fixed words, the button table and the field table in that
 * order, and ends with kCommandNotUnderstood if none matches. Steps that serve the queue
 * themselves run inside host_.RunStep, tell their outcome, and only then call StepReturned. Checks
 * also report pass or fail with the seconds they took.
 */
#include "app/script/command_interpreter.h"

#include <exception>
#include <string>

#include "app/script/form_controls.h"
#include "app/script/script_report.h"
#include "app/script/script_target.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/harmless_text.h"

void CommandInterpreter::Run(const AnsiString& line) {
  if (IsCommentOrBlank(line)) return;
  const CommandSplit command = SplitCommand(line);
  const AnsiString& word = command.word;
  const AnsiString& argument = command.arguments;
  // A report names a step by the line as it was written.
  const AnsiString step = Trim(line);

  // Script words come first. An open, call or digits with no argument comes back as Other, so it
  // falls through to the button table below, which presses the button with its dialog or prompt.
  const ScriptCommand script = ParseScriptCommand(command);
  switch (script.kind) {
    case ScriptCommand::Kind::Invalid:
      host_.Print(script.error);
      // Returning the Fail call ends Run at once, so an unparsable script line is never retried as
      // a button or field word.
      return host_.Fail(kCommandNotUnderstood);
    case ScriptCommand::Kind::Wait:
      return WaitForLogLine(LogPattern{script.text, script.event}, script.seconds, step);
    case ScriptCommand::Kind::Open:
      return OpenDeviceNumber(script.device);
    case ScriptCommand::Kind::Call:
      return CallNumber(script.text);
    case ScriptCommand::Kind::Digits:
      return SendDigits(script.text);
    case ScriptCommand::Kind::Gather:
      return GatherDigits(script, step);
    case ScriptCommand::Kind::Tones:
      return WatchTones(script.on);
    case ScriptCommand::Kind::Check:
      return Check(script.text, step, false);
    case ScriptCommand::Kind::LoopTest:
      return Check(script.text, step, true);
    case ScriptCommand::Kind::Other:
      break;
  }
  if (word == "help" || word == "?") return PrintHelp();
  if (word == "quit" || word == "exit") return host_.Quit();
  if (word == "history") return History(argument);
  // HoldCommand returns true for its four words even when it printed a failure, so they never
  // reach the tables below.
  if (HoldCommand(word, argument)) return;
  if (word == "log") return Log(argument);
  for (const ButtonCommand& c : kButtonCommands)
    if (word == c.word) return Press(c.button);
  for (const EditCommand& c : kEditCommands)
    if (word == c.word) return Edit(c, argument);
  host_.Print("Unknown command '" + word + "'; type 'help' for the commands.");
  host_.Fail(kCommandNotUnderstood);
}

bool CommandInterpreter::WaitsForRunningCommand(const AnsiString& line) {
  if (IsCommentOrBlank(line)) return false;
  const AnsiString word = SplitCommand(line).word;
  // A check reads what a running Record is still writing; a loop test
  // places a call of its own.
  return word == "play" || word == "record" || word == "open" || word == "call" || word == "gather" ||
         word == "digit" || word == "check" || word == "looptest";
}

void CommandInterpreter::LogLineShown(const AnsiString& shown, const AnsiString& text, const EventLabels& labels) {
  log_.Add(text, labels);
  if (report_) report_->AddLogLine(shown);
}

void CommandInterpreter::Press(const char* name) {
  TCustomForm* form = host_.Form();
  TBitBtn* button = FindControl<TBitBtn>(*form, name);
  if (!button) {
    host_.Print(AnsiString("This window has no button ") + name + ".");
    return;
  }
  // The flag is true only for the button named kRecordButton, so the host knows this click starts
  // a recording that a failed run must stop.
  host_.Click(*button, AnsiString(name) == kRecordButton);
}

void CommandInterpreter::Edit(const EditCommand& command, const AnsiString& argument) {
  TEdit* edit = FindControl<TEdit>(*host_.Form(), command.edit);
  if (!edit) {
    host_.Print(AnsiString("This window has no field ") + command.edit + ".");
    return;
  }
  // A lone '-' empties the field, no argument leaves it as it is, and anything else replaces it;
  // each way the field's text is then printed, so 'wav' alone just shows it.
  if (argument == "-") {
    edit->Text.clear();
  } else if (!argument.empty()) {
    edit->Text = argument;
  }
  host_.Print(AnsiString(command.word) + ": " + edit->Text);
}

TScriptTarget* CommandInterpreter::ScriptTarget(const AnsiString& word) {
  // Null when the form is closed or is not a TScriptTarget; callers only return, since the message
  // and the failure status are already given here.
  auto* target = dynamic_cast<TScriptTarget*>(host_.Form());
  if (!target) {
    host_.Print(word + ": this window takes no device or number from a script.");
    host_.Fail(kCommandNotUnderstood);
  }
  return target;
}

void CommandInterpreter::OpenDeviceNumber(unsigned long device) {
  TScriptTarget* target = ScriptTarget("open");
  if (!target) return;
  // Stays false if OpenDeviceNumber throws as well as when it returns false, so both end in the
  // 'was not opened' line and kCommandFailed.
  bool opened = false;
  host_.RunStep([&] {
    try {
      opened = target->OpenDeviceNumber(device);
    } catch (const std::exception& e) {
      ShowException(e);
    }
  });
  if (!opened) {
    host_.Print(AnsiString("open: device ") + std::to_string(device).c_str() + " was not opened.");
    host_.Fail(kCommandFailed);
  }
  host_.StepReturned();
}

void CommandInterpreter::CallNumber(const AnsiString& number) {
  TScriptTarget* target = ScriptTarget("call");
  if (!target) return;
  host_.RunStep([&] {
    try {
      // Unlike open, a call that throws only shows the exception; no failure status is set.
      target->CallNumber(number);
    } catch (const std::exception& e) {
      ShowException(e);
    }
  });
  host_.StepReturned();
}

void CommandInterpreter::Check(const AnsiString& arguments, const AnsiString& step, bool loopTest) {
  const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  const AnsiString word = loopTest ? "looptest" : "check";
  TScriptTarget* target = ScriptTarget(word);
  if (!target) return;
  CheckOutcome outcome;
  // A step like open or call: a loop test serves the queue while its call
  // runs, and the lines after it, or the end of input, wait for it.
  host_.RunStep([&] {
    try {
      outcome = loopTest ? target->RunLoopTestNow(arguments) : target->RunCheckNow(arguments);
    } catch (const std::exception& e) {
      // An exception becomes a failed outcome whose failure text is the exception's message, so it
      // is printed, reported and failed like any other failure.
      outcome = {false, "", e.what()};
    }
  });
  // The figures are in the log already, where the target put them.
  if (outcome.passed) {
    StepPassed(step, began);
  } else {
    const AnsiString line = word + ": " + HarmlessText(outcome.failure);
    host_.Print(line);
    StepFailed(step, began, line);
    host_.Fail(kCommandFailed);
  }
  host_.StepReturned();
}

void CommandInterpreter::StepPassed(const AnsiString& step, std::chrono::steady_clock::time_point began) {
  if (!report_) return;
  // The report gets the elapsed time as seconds in a double: 1500 ms elapsed gives 1.5.
  report_->Passed(step, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

void CommandInterpreter::StepFailed(const AnsiString& step, std::chrono::steady_clock::time_point began,
                                    const AnsiString& reason) {
  if (!report_) return;
  report_->Failed(step, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), reason);
}
