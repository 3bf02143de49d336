// Rings a window once at a set time unless called off first. The console
// face needs it for a `wait` typed while Play or Record runs: then the
// component, not the face, pumps the main thread's queue, so the wait's end
// must arrive as a message like everything else.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os/windef.h"

class ConsoleAlarm {
 public:
  using Clock = std::chrono::steady_clock;

  ConsoleAlarm(HWND window, UINT message);
  ~ConsoleAlarm();
  ConsoleAlarm(const ConsoleAlarm&) = delete;
  ConsoleAlarm& operator=(const ConsoleAlarm&) = delete;

  // Replaces any time set before.
  void Set(Clock::time_point due);
  void Cancel();

 private:
  void Run();

  HWND window_;
  UINT message_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> due_;
  bool quit_ = false;
  std::thread thread_;
};
