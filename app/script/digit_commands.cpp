/*
 * Carries out the digit commands against the form's TScriptTarget: sending digits, switching tone
 * watching, and gathering digits the line collects. Sending and tone watching are one call each.
 * Gathering starts with a ticket, then polls the target for that ticket's outcome while serving
 * the host's queue, and holds the lines after it until the outcome, the deadline or the run's end.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/event_log_lines.h"
#include "app/script/command_interpreter.h"
#include "app/script/script_target.h"
#include "platform/classlib/forms.h"

void CommandInterpreter::SendDigits(const AnsiString& digits) {
  TScriptTarget* target = ScriptTarget("digits");
  if (!target) return;
  // The line's refusal is in the log already.
  if (!target->SendDigitsNow(digits)) host_.Fail(kCommandFailed);
}

void CommandInterpreter::WatchTones(std::optional<bool> on) {
  TScriptTarget* target = ScriptTarget("tones");
  if (!target) return;
  if (on) target->SetWatchTones(*on);
  host_.Print(AnsiString("tones: ") + (target->WatchesTones() ? "on" : "off"));
}

// Gathers as the line does, with the line's own timeouts; the deadline here
// only guards against a line that never reports the end. The queue is
// served meanwhile, so the digits' own lines are logged as they come.
void CommandInterpreter::GatherDigits(const ScriptCommand& command, const AnsiString& step) {
  using namespace std::chrono;
  const steady_clock::time_point began = steady_clock::now();
  const AnsiString& word = command.text;
  TScriptTarget* target = ScriptTarget(word);
  if (!target) return;
  auto fail = [&](const AnsiString& reason) {
    host_.Print(reason);
    StepFailed(step, began, reason);
    host_.Fail(kCommandFailed);
  };
  const int timeoutMs = static_cast<int>(std::lround(command.seconds * 1000));
  const std::optional<unsigned> ticket = target->GatherDigitsNow(command.count, command.termination, timeoutMs);
  if (!ticket) return fail(word + ": the line did not start gathering digits.");
  // Allows the per-digit time once for each digit plus one more, with 2 s spare: 4 digits at 10 s
  // give 10 × 5 + 2 = 52 s, never above kMaxWaitSeconds.
  const double bound = std::min(command.seconds * (command.count + 1) + 2, kMaxWaitSeconds);
  const steady_clock::time_point deadline =
      steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(bound));
  Hold hold(host_);
  std::optional<GatheredDigits> outcome;
  for (;;) {
    // A run ending or a closed form reports the step as cut short but sets no failure status.
    if (host_.Ending() || !host_.Form()) return StepFailed(step, began, kStepCutShort);
    // Cast again on each turn, since serving the queue may have closed or replaced the form.
    target = dynamic_cast<TScriptTarget*>(host_.Form());
    if (!target) return;
    outcome = target->GatheringOutcome(*ticket);
    if (outcome) break;
    const steady_clock::duration left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) {
      target->CancelGatheringNow();
      return fail(word + ": the line did not end the gathering within " + SecondsText(bound) + " s");
    }
    // Rounded up, so a remainder under a millisecond still waits 1 ms and the loop does not spin
    // at 0.
    host_.ServeOnce(static_cast<DWORD>(ceil<milliseconds>(left).count()));
  }
  if (outcome->digits.empty())
    return fail(word + ": gathered " + GatheredDigitsText(outcome->digits, outcome->termination));
  // Compared as whole strings: expecting 12 and gathering 123 fails.
  if (command.expected && outcome->digits != *command.expected)
    return fail(word + ": expected " + *command.expected + " but gathered " +
                GatheredDigitsText(outcome->digits, outcome->termination));
  StepPassed(step, began);
}
