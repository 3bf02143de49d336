#include "app/call_history_line.h"

#include <cstdio>
#include <ctime>

#include "app/event_log_lines.h"

namespace {

constexpr std::size_t kFieldBytes = 40;

std::string When(std::int64_t ms) {
  if (ms == 0) return "-";
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Duration(const history::CallRecord& r) {
  if (r.connectedAt == 0 || r.endedAt < r.connectedAt) return "-";
  const std::int64_t seconds = (r.endedAt - r.connectedAt + 500) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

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
  return ended;
}

}  // namespace

std::string CallHistoryLine(const history::CallRecord& r) {
  const bool in = r.direction == history::Direction::Incoming;
  return When(r.startedAt) + "  " + (in ? "in " : "out") + "  " + FarEnd(r) + "  dialled " + Shown(r.dialled) + "  " +
         Duration(r) + "  " + Ended(r) + "  digits " + Shown(r.digitsReceived) + "/" + Shown(r.digitsSent) +
         "  files " + std::to_string(r.played.size() + r.recorded.size());
}
