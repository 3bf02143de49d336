/*
 * Posts a message to a window once a set time passes, from a worker thread waiting on a condition
 * variable. Set, Cancel and the destructor change the state under the mutex and then notify, so
 * the thread re-reads it after every wake.
 */
#include "app/console/console_face_alarm.h"

#include "platform/os/messages.h"

ConsoleAlarm::ConsoleAlarm(HWND window, UINT message)
    : window_(window), message_(message), thread_([this] { Run(); }) {}

ConsoleAlarm::~ConsoleAlarm() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void ConsoleAlarm::Set(Clock::time_point due) {
  {
    std::lock_guard lock(mutex_);
    due_ = due;
  }
  changed_.notify_one();
}

void ConsoleAlarm::Cancel() {
  {
    std::lock_guard lock(mutex_);
    due_.reset();
  }
  changed_.notify_one();
}

void ConsoleAlarm::Run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!due_) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point due = *due_;
    changed_.wait_until(lock, due);
    // Woken by a new time, a cancel or nothing at all: look again.
    if (quit_ || due_ != due || Clock::now() < due) continue;
    // Cleared before posting, so one Set rings only once.
    due_.reset();
    PostMessage(window_, message_, 0, 0);
  }
}
