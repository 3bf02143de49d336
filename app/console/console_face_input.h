// The console face's input: a reader thread takes lines off the stream and
// queues them for the main thread, ringing a hidden window once for every
// line (and once for the end of input). A hidden window rather than a
// thread message, because the component's own pumps inside Play and Record
// dispatch window messages only.
#pragma once

#include <deque>
#include <istream>
#include <memory>
#include <mutex>

#include "platform/classlib/sysutils.h"
#include "platform/os/windef.h"

constexpr UINT WM_CONSOLE_LINE = WM_APP + 1;

// The lines between the reader thread and the main thread. Shared, because
// a reader blocked on the terminal cannot be joined and outlives the face.
class InputLines {
 public:
  enum class Next { Line, End, Nothing };

  InputLines();
  ~InputLines();
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // Signalled while a line or the end of input waits.
  HANDLE Ready() const { return ready_; }

  // False once the face has stopped listening.
  bool Push(AnsiString line);
  void End();
  void Stop();

  // The end of input is never taken away: every later read sees it too.
  Next Take(AnsiString& line);
  // A line taken too early goes back in front, to be taken again first.
  void PutBack(AnsiString line);

 private:
  std::mutex mutex_;
  std::deque<AnsiString> lines_;
  bool ended_ = false;
  bool stopped_ = false;
  HANDLE ready_;
};

// The reader thread's body: every line of `stream` into `input`, then the
// end; `doorbell` hears of each.
void ReadLines(std::shared_ptr<InputLines> input, std::istream& stream, HWND doorbell);
