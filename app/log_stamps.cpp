#include "app/log_stamps.h"

#include <cstdio>
#include <ctime>

LogStamps::LogStamps(TMemo& memo) : memo_(memo) {
  // Lines already there were added before anyone kept their time; now is
  // the nearest time there is.
  added_.assign(static_cast<std::size_t>(memo_.Lines.Count()), Clock::now());
  observer_ = std::make_unique<TStringsObserver>(memo_.Lines, [this] { Changed(); });
  memo_.LineShown = [this](int index) { return Shown(index); };
}

LogStamps::~LogStamps() {
  memo_.LineShown = nullptr;
  observer_.reset();
}

void LogStamps::Changed() {
  // A list only grows by a line or is cleared (and perhaps refilled
  // before anyone hears of it).
  const auto count = static_cast<std::size_t>(memo_.Lines.Count());
  if (count < added_.size()) added_.clear();
  const Clock::time_point now = Clock::now();
  while (added_.size() < count) added_.push_back(now);
}

AnsiString LogStamps::Shown(int index) const {
  const AnsiString& line = memo_.Lines.Strings(index);
  if (!on_) return line;
  const auto at = static_cast<std::size_t>(index);
  return Stamp(at < added_.size() ? added_[at] : Clock::now()) + line;
}

AnsiString LogStamps::Stamp(Clock::time_point when) {
  const std::time_t seconds = Clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms < 0 ? ms + 1000 : ms));
  return text;
}
