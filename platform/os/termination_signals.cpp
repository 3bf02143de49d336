#include "platform/os/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};
std::atomic<bool> g_installed{false};
struct sigaction g_previous[std::size(kSignals)];

// Async-signal-safe only: an atomic, write, sigaction and raise.
extern "C" void OnTerminationSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (g_received.compare_exchange_strong(none, signal)) {
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    // Blocked until this handler returns, then it ends the process.
    ::raise(signal);
  }
  errno = savedErrno;
}

// Byte 0 is no signal: it tells the watcher to stop.
void Watch(int readEnd, const std::function<void(int)>& onSignal) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(readEnd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;
    onSignal(byte);
  }
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int signal)> onSignal) {
  static_assert(std::atomic<int>::is_always_lock_free);
  if (g_installed.exchange(true)) throw std::logic_error("termination signals are already being caught");
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    g_installed = false;
    throw std::runtime_error("cannot create the termination signal pipe");
  }
  g_received = 0;
  watcher_ = std::thread(Watch, g_pipe[0], std::move(onSignal));
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Restarted, so a reader blocked on the terminal does not take the
  // signal for the end of its input.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  const unsigned char stop = 0;
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &stop, 1);
  watcher_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_installed = false;
}

int TerminationSignals::Received() { return g_received; }

}  // namespace platform
