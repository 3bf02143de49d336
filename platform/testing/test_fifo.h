// A FIFO for the tests of code that must refuse one without waiting on it.
// Opening a FIFO waits for its other end, so code that opens one by
// mistake would hang its test; Bounded gives the FIFO an other end after a
// bound, so such a test fails instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <string>

class TTestFifo {
 public:
  explicit TTestFifo(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path_);
    // A writer released by the other end's close must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
  }
  ~TTestFifo() { ::unlink(path_.c_str()); }

  const std::string& Path() const { return path_; }

  // Runs `use` on another thread. False in `inTime` when it waited on the
  // FIFO for the bound; it is then released and its result still returned.
  template <class Use>
  auto Bounded(Use use, bool& inTime, std::chrono::seconds bound = std::chrono::seconds(5)) const {
    auto running = std::async(std::launch::async, use);
    inTime = running.wait_for(bound) == std::future_status::ready;
    if (inTime) return running.get();
    // Both ends at once, whichever the stuck open waits for; the open
    // returns even though they are closed again at once, and what follows
    // then meets an end of file or a broken pipe instead of waiting.
    const int release = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (release >= 0) ::close(release);
    return running.get();
  }

 private:
  std::string path_;
};
