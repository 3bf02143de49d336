// The console face: the main form driven by typed commands, one per line.
// A reader thread takes lines off the input and posts each to the main
// thread's queue; the main thread runs the message loop, so a command typed
// while a Play or Record command waits (stop, say) is served inside that
// wait, as a click would be. The memo's new lines go to standard output,
// boxes are printed, and a prompt or dialog reads the next input line.
//
// Commands press the form's buttons and set its edits by their names, so
// the face knows the controls it drives but not what they do. End of input
// and `quit` close the form as closing its window would: CloseQuery, then
// the form is destroyed; Ctrl-C and SIGTERM do the same.
//
// The commands themselves are the interpreter's (app/script); the face
// gives it the form, the operator's lines and its message loop.
//
// `wait` serves the queue until the log shows a line, so a script can
// follow a call's progress without guessing how long it takes.
//
// While Play or Record waits, the lines after it run inside that wait in
// their order, so `stop` reaches the recording. Two kinds would stall it:
// a `wait` there holds only the lines after it (the recording goes on, and
// its own "DONE Recording!" can be waited for), and a command that waits
// itself (play, record, open, call) runs once the running one has
// returned. A run ended by a failure or a signal stops a recording first,
// since nobody is left to.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "app/script/command_host.h"

class TCustomForm;

struct ConsoleFaceOptions {
  // Unattended input (a script, a pipe): the first failed command (a wait
  // that timed out, a line not understood, a device that did not open)
  // closes the form as the end of input would, and its status is returned.
  // At a terminal the operator sees the failure and goes on.
  bool stopOnFailure = false;
  // Where the run's report goes (JUnit XML of its waits, checks and digit
  // gatherings), written when the run ends however it ends; a report that
  // cannot be written turns a run that succeeded into a failed one.
  std::optional<std::string> report;
  // The report's name for the run: the script it ran.
  std::string reportName = "telmora";
};

// The statuses a failed command ends an unattended run with.
constexpr int kConsoleCommandFailed = kCommandFailed;
constexpr int kConsoleCommandNotUnderstood = kCommandNotUnderstood;

// Runs until the form has closed; returns 0, 128 plus the signal when
// SIGINT or SIGTERM closed it, or the failed command's status. The console
// interaction is in force while it runs, and the form is created once it is.
int RunConsoleFace(std::istream& input, const std::function<std::unique_ptr<TCustomForm>()>& createMainForm,
                   ConsoleFaceOptions options = {});
