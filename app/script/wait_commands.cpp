#include <chrono>

#include "app/script/command_interpreter.h"

void CommandInterpreter::WaitForLogLine(const LogPattern& pattern, double seconds, const AnsiString& step) {
  using namespace std::chrono;
  const steady_clock::time_point now = steady_clock::now();
  const LogWait wait{pattern, seconds, now, now + duration_cast<steady_clock::duration>(duration<double>(seconds)),
                     step};
  if (!host_.CommandRunning()) return WaitOn(wait);
  // Inside Play or Record: a wait here would keep the command from
  // returning (its own result line among what could never come). So the
  // wait holds only the lines after it, and the command goes on.
  if (log_.Take(pattern)) return WaitMet(wait);
  host_.HoldWaitBesideCommand(wait);
}

// The log's lines come from the line's messages, which the workers hand to
// this thread; so the wait is spent serving them, not sleeping.
void CommandInterpreter::WaitOn(const LogWait& wait) {
  using namespace std::chrono;
  Hold hold(host_);
  while (!log_.Take(wait.pattern)) {
    // Ended by a signal: the close is what matters now, not the wait.
    if (host_.Ending()) return StepFailed(wait.step, wait.began, kStepCutShort);
    const steady_clock::duration left = wait.deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return WaitTimedOut(wait);
    host_.ServeOnce(static_cast<DWORD>(ceil<milliseconds>(left).count()));
  }
  WaitMet(wait);
}

void CommandInterpreter::WaitMet(const LogWait& wait) { StepPassed(wait.step, wait.began); }

void CommandInterpreter::WaitTimedOut(const LogWait& wait) {
  const AnsiString line = AnsiString(wait.pattern.event ? "event" : "wait") + ": timed out after " +
                          SecondsText(wait.seconds) + " s waiting for " + wait.pattern.Description();
  host_.Print(line);
  StepFailed(wait.step, wait.began, line);
  log_.PassAll();
  host_.Fail(kCommandFailed);
}
