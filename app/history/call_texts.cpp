/*
 * Formats a call's times for display: a millisecond timestamp as local date and time, and the
 * connected span as minutes:seconds.
 */
#include "app/history/call_texts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace history {

std::string LocalTimeText(std::int64_t ms) {
  // Zero or below means the time was never set.
  if (ms <= 0) return "-";
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string DurationText(const CallRecord& r) {
  if (r.connectedAt <= 0) return "-";
  if (r.endedAt <= 0) return "up";
  // Example: connected at 1000, ended at 126500 gives 125 s, shown as "2:05"; a negative span
  // shows "0:00".
  const std::int64_t seconds = std::max<std::int64_t>(0, (r.endedAt - r.connectedAt) / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace history
