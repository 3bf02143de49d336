// Ctrl-C (SIGINT) and a polite kill (SIGTERM) as a request to close, not as
// the end of the process: a face that holds one turns the request into the
// close its window or its `quit` would make, so the settings are saved, the
// line is closed and the threads end.
//
// The handler only writes to a pipe; a thread of its own reads the pipe
// and calls the face's callback there, so the callback may take locks and
// post messages. A second signal while the first is still being served
// ends the process at once with the signal's default action: a person who
// presses Ctrl-C again does not want to wait for a long command.
//
// One instance at a time; it puts the previous handlers back when it goes.
#pragma once

#include <functional>
#include <thread>

namespace platform {

class TerminationSignals {
 public:
  // `onSignal` runs once, for the first signal, on the watching thread.
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The first signal caught, 0 while none was.
  static int Received();

 private:
  std::thread watcher_;
};

// The exit status a shell expects of a program that ended on `signal`.
inline int ExitStatusForSignal(int signal) { return 128 + signal; }

}  // namespace platform
