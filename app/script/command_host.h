// What the command interpreter needs from the face it serves: where a line
// for the operator goes, what a failure does to the run, how the message
// queue is served while a command waits, and how the face's own mechanics
// (lines typed ahead, a running Play or Record, closing) take part. The
// interpreter knows the commands; the face knows its input and its loop.
#pragma once

#include <chrono>
#include <functional>

#include "app/script/waited_log_lines.h"
#include "platform/classlib/sysutils.h"
#include "platform/os/windef.h"

class TCustomForm;
class TBitBtn;

// A wait for a log line, as it began: kept by a face that holds it beside
// a running command, and handed back when it ends.
struct LogWait {
  LogPattern pattern;
  double seconds = 0;
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point deadline;
  AnsiString step;  // the line as written, for the report
};

// The statuses a failed command ends an unattended run with.
constexpr int kCommandFailed = 1;
constexpr int kCommandNotUnderstood = 2;

class CommandHost {
 public:
  virtual ~CommandHost() = default;

  // The form the commands drive; none once it has closed.
  virtual TCustomForm* Form() = 0;
  // A line for the operator.
  virtual void Print(const AnsiString& line) = 0;
  // A command failed with that status; an unattended run stops there.
  virtual void Fail(int status) = 0;
  // Serves one call from a worker or one queued message, or waits up to
  // timeoutMs for one, so the line's events come in while a command waits.
  virtual void ServeOnce(DWORD timeoutMs) = 0;
  // The run is being ended by a signal: a wait stops waiting.
  virtual bool Ending() const = 0;
  // While held, the lines after the running command wait; nested.
  virtual void HoldLines() = 0;
  virtual void ReleaseLines() = 0;
  // Presses the button and takes note that it returned. `records` says
  // the button starts a recording, which a failed run has to stop.
  virtual void Click(TBitBtn& button, bool records) = 0;
  // Runs a script's step that serves the queue itself (open, call) as a
  // running command; StepReturned once its outcome has been told.
  virtual void RunStep(const std::function<void()>& step) = 0;
  virtual void StepReturned() = 0;
  // Form code that serves the queue is on the stack (Play, Record, a step).
  virtual bool CommandRunning() const = 0;
  // A wait begun while a command runs: the face holds the lines after it
  // and lets the command go on, then hands the wait back when its line
  // comes, its time is up or the command has returned.
  virtual void HoldWaitBesideCommand(const LogWait& wait) = 0;
  // `quit`: close as the window's close would, taking no for an answer.
  virtual void Quit() = 0;
};
