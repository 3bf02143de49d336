#include "app/call_history_line.h"

#include "app/call_quality_text.h"
#include "app/event_log_lines.h"
#include "app/history/call_texts.h"

namespace {

constexpr std::size_t kFieldBytes = 40;

std::string Shown(const std::string& text) { return text.empty() ? "-" : BoundedText(text, kFieldBytes); }

std::string FarEnd(const history::CallRecord& r) {
  const std::string name = r.nameWithheld ? "(withheld)" : BoundedText(r.farName, kFieldBytes);
  const std::string number = r.numberWithheld ? "(withheld)" : BoundedText(r.farNumber, kFieldBytes);
  if (name.empty() && number.empty()) return "unknown";
  if (name.empty() || name == number) return number;
  if (number.empty()) return name;
  return name + " " + number;
}

std::string Ended(const history::CallRecord& r) {
  if (r.endedAt == 0) return "in progress";
  std::string ended = r.finalState.empty() ? "ended" : r.finalState;
  if (!r.disconnectMode.empty()) ended += " " + r.disconnectMode;
  // The bench wrote these names, but the file they come back from may have
  // been edited by hand.
  return BoundedText(ended, kFieldBytes);
}

// Nothing for a call no script checked, so that such a call's line stays
// as it was.
std::string Checks(const history::CallRecord& r) {
  if (r.checks.empty()) return {};
  std::size_t passed = 0;
  for (const history::CallRecord::Check& check : r.checks) passed += check.passed ? 1 : 0;
  return "  checks " + std::to_string(passed) + "/" + std::to_string(r.checks.size()) + " passed";
}

// Nothing for a call whose line measured nothing (a simulated line), so
// that such a call's line stays as it was.
std::string Quality(const history::CallRecord& r) {
  const history::CallRecord::Quality& q = r.quality;
  if (q == history::CallRecord::Quality{}) return {};
  CallQualityFigures figures;
  figures.packetsReceived = q.packetsReceived;
  figures.packetsLost = q.packetsLost;
  figures.jitterMs = q.jitterMs;
  figures.roundTripMs = q.roundTripMs;
  return "  quality " + std::string(CallQualityText(figures).c_str());
}

}  // namespace

std::string CallHistoryLine(const history::CallRecord& r) {
  const bool in = r.direction == history::Direction::Incoming;
  return history::LocalTimeText(r.startedAt) + "  " + (in ? "in " : "out") + "  " + FarEnd(r) + "  dialled " +
         Shown(r.dialled) + "  " + history::DurationText(r) + "  " + Ended(r) + "  digits " + Shown(r.digitsReceived) +
         "/" + Shown(r.digitsSent) + "  files " + std::to_string(r.played.size() + r.recorded.size()) + Checks(r) +
         Quality(r);
}
