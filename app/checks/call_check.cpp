/*
 * Judges the call's audio against a reference and puts the outcome into words. RunCallCheck reads
 * and compares, then turns threshold misses into the result; CheckNotRun gives a result with only
 * a reason. CheckLogLine then writes either kind in one of three shapes, bounding the reason.
 */
#include "app/checks/call_check.h"

#include "app/event_log_lines.h"
#include "platform/classlib/harmless_text.h"

namespace checks {

namespace {

// The reference's name in a reason, and the reason in the log: a path may
// be of any length and a script may hold anything.
constexpr std::size_t kPathBytes = 300;
constexpr std::size_t kReasonBytes = 600;

// Parts "a" and "b" give "a; b"; no parts give an empty text.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

// Dividing by 32768 maps -32768 to -1.0 and 32767 to just under 1.0.
audio::compare::Signal LineSignal(const std::vector<std::int16_t>& samples, int rate) {
  audio::compare::Signal signal;
  signal.rate = rate;
  signal.samples.reserve(samples.size());
  for (std::int16_t s : samples) signal.samples.push_back(static_cast<float>(s) / 32768.0f);
  return signal;
}

CheckResult CheckNotRun(const std::string& why) {
  CheckResult result;
  result.failure = BoundedText(why, kReasonBytes);
  return result;
}

CheckResult RunCallCheck(const CheckRequest& request, const audio::compare::Signal& audio) {
  std::string error;
  const std::optional<audio::compare::Signal> reference = audio::compare::ReadWav(request.reference, error);
  if (!reference)
    return CheckNotRun("the reference " + BoundedText(request.reference, kPathBytes) +
                       " cannot be read: " + HarmlessText(error));
  const audio::compare::Report report = audio::compare::Compare(*reference, audio);
  CheckResult result;
  result.compared = true;
  result.figures = audio::compare::OneLine(report);
  result.misses = audio::compare::Misses(report, request.thresholds);
  // Without this miss, a reference that was never found but met no threshold would leave misses
  // empty and pass.
  if (!report.found && result.misses.empty()) result.misses.push_back("the reference was not found in it");
  result.passed = result.misses.empty();
  result.failure = Joined(result.misses);
  return result;
}

std::string CheckLogLine(std::optional<CheckKind> kind, const CheckResult& result) {
  const std::string head = kind ? std::string("Check ") + CheckKindName(*kind) + ": " : "Check: ";
  if (!result.compared) return head + "failed: " + BoundedText(result.failure, kReasonBytes);
  if (result.passed) return head + "passed: " + result.figures;
  return head + "failed (" + BoundedText(result.failure, kReasonBytes) + "): " + result.figures;
}

}  // namespace checks
