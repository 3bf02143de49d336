/*
 * Hands lines from a reader thread to the main thread behind one mutex, with a manual-reset event
 * that stays signalled while a line or the end of input waits. ReadLines pushes each line and then
 * posts WM_CONSOLE_LINE to the doorbell window. Take gives the lines out in order, and PutBack
 * returns one to the front.
 */
#include "app/console/console_face_input.h"

#include <string>

#include "platform/os/kernel.h"
#include "platform/os/messages.h"

InputLines::InputLines() : ready_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

InputLines::~InputLines() { CloseHandle(ready_); }

bool InputLines::Push(AnsiString line) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  lines_.push_back(std::move(line));
  SetEvent(ready_);
  return true;
}

void InputLines::End() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  SetEvent(ready_);
}

void InputLines::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

InputLines::Next InputLines::Take(AnsiString& line) {
  std::lock_guard lock(mutex_);
  if (!lines_.empty()) {
    line = std::move(lines_.front());
    lines_.pop_front();
    // After End the event stays set, since the end is never taken away.
    if (lines_.empty() && !ended_) ResetEvent(ready_);
    return Next::Line;
  }
  return ended_ ? Next::End : Next::Nothing;
}

void InputLines::PutBack(AnsiString line) {
  std::lock_guard lock(mutex_);
  lines_.push_front(std::move(line));
  SetEvent(ready_);
}

void ReadLines(std::shared_ptr<InputLines> input, std::istream& stream, HWND doorbell) {
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Push fails once Stop has run, and the reader then stops without posting or ending.
    if (!input->Push(line)) return;
    PostMessage(doorbell, WM_CONSOLE_LINE, 0, 0);
  }
  input->End();
  PostMessage(doorbell, WM_CONSOLE_LINE, 0, 0);
}
