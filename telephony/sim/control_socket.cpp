#include "telephony/sim/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/store/paths.h"
#include "telephony/sim/commands.h"
#include "telephony/sim/sim_control.h"

namespace telephony::sim {
namespace {

constexpr int kIoTimeoutMs = 2000;
constexpr int kProbeTimeoutMs = 200;
constexpr std::size_t kMaxRequest = 64 * 1024;

bool Address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

using Clock = std::chrono::steady_clock;

// Waits for the socket until the deadline of the whole exchange, so a peer
// that trickles its bytes cannot hold the other side for longer; a stop fd
// that becomes readable ends the wait too.
bool WaitFor(int fd, short events, Clock::time_point deadline, int stopFd) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int n = poll(p, stopFd >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (stopFd >= 0 && p[1].revents)) return false;
    return (p[0].revents & events) != 0;
  }
}

bool WriteAll(int fd, const std::string& data, Clock::time_point deadline, int stopFd = -1) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (!WaitFor(fd, POLLOUT, deadline, stopFd)) return false;
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side.
bool ReadAll(int fd, std::string& data, Clock::time_point deadline, int stopFd = -1) {
  char buffer[4096];
  for (;;) {
    if (data.size() > kMaxRequest || !WaitFor(fd, POLLIN, deadline, stopFd)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

enum class Request { Read, TooLong, Lost };

// Reads a request until the peer closes its side. One that is too long is
// still read to its end, though not kept: bytes left unread would reset
// the connection, and the peer would never learn why.
Request ReadRequest(int fd, std::string& data, Clock::time_point deadline, int stopFd) {
  char buffer[4096];
  bool tooLong = false;
  for (;;) {
    if (!WaitFor(fd, POLLIN, deadline, stopFd)) return Request::Lost;
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return Request::Lost;
    if (n == 0) return tooLong ? Request::TooLong : Request::Read;
    tooLong = tooLong || data.size() + static_cast<std::size_t>(n) > kMaxRequest;
    if (tooLong) {
      data.clear();
    } else {
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

bool PeerIsOurUser(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == geteuid();
}

Clock::time_point Deadline() { return Clock::now() + std::chrono::milliseconds(kIoTimeoutMs); }

// The provider starts with the line service's lock held, so a stuck bench at
// the same path (a full accept queue, a peer that never accepts) must cost at
// most a short bound, never the blocking connect's indefinite wait. A listener
// too busy to take us still counts as listening: its socket is not ours to
// unlink.
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  bool listens = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!listens && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    listens = true;
  } else if (!listens && errno == EINPROGRESS) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    int error = 0;
    socklen_t length = sizeof error;
    // Not finished within the bound: someone is there, just slow.
    listens = !WaitFor(probe, POLLOUT, deadline, -1) ||
              (getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0);
  }
  close(probe);
  return listens;
}

}  // namespace

ControlSocket::ControlSocket(std::string path) : path_(std::move(path)) {}

ControlSocket::~ControlSocket() { Stop(); }

void ControlSocket::Start() {
  sockaddr_un address;
  if (!Address(path_, address)) throw platform::Error("path too long for a socket: " + path_);
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  if (const std::string reason = platform::NotPrivateFolderReason(folder); !reason.empty())
    throw platform::Error("not listening in " + folder + ": " + reason);
  // A socket file that nobody answers on is left over from an ended bench.
  if (SomeoneListens(address)) throw platform::Error("another bench already listens on " + path_);
  unlink(path_.c_str());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The mode is set before listening, so nobody can connect while the
  // umask's mode is still on the file.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path_.c_str(), 0600) != 0 || listen(listener_, 8) != 0 || pipe2(wakeup_, O_CLOEXEC) != 0 ||
      pipe2(ended_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const platform::Error error("cannot listen on " + path_ + ": " + std::strerror(errno));
    Stop();
    throw error;
  }
  thread_ = std::thread([this] { Serve(); });
}

void ControlSocket::Stop() {
  if (wakeup_[1] >= 0) {
    const char stop = 'x';
    [[maybe_unused]] const ssize_t ignored = write(wakeup_[1], &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
  }
  for (int* pipe : {wakeup_, ended_}) {
    for (int i = 0; i < 2; ++i) {
      if (pipe[i] >= 0) close(pipe[i]);
      pipe[i] = -1;
    }
  }
}

void ControlSocket::Serve() {
  for (;;) {
    // With every worker busy, new peers wait in the listen queue.
    const short accepting = workers_.size() < kMaxConnections ? POLLIN : 0;
    pollfd fds[3] = {{wakeup_[0], POLLIN, 0}, {ended_[0], POLLIN, 0}, {listener_, accepting, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents) JoinEnded();
    if (!(fds[2].revents & POLLIN)) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) continue;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
      workers_.push_back({std::thread([this, connection, ended] {
                            Handle(connection);
                            close(connection);
                            ended->store(true);
                            const char one = 1;
                            [[maybe_unused]] const ssize_t ignored = write(ended_[1], &one, 1);
                          }),
                          ended});
    } catch (const std::system_error&) {
      close(connection);  // no thread to serve it: the peer sees the bench hang up
    }
  }
  // The stop is readable for every worker too, so none waits any longer.
  for (Worker& worker : workers_) worker.thread.join();
  workers_.clear();
}

void ControlSocket::JoinEnded() {
  char drained[64];
  while (read(ended_[0], drained, sizeof drained) > 0) {
  }
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.ended->load()) return false;
    worker.thread.join();
    return true;
  });
}

void ControlSocket::Handle(int connection) {
  const auto deadline = Deadline();
  std::string request;
  const Request got = ReadRequest(connection, request, deadline, wakeup_[0]);
  if (got == Request::Lost) return;
  std::string answer;
  if (!PeerIsOurUser(connection)) {
    answer = "error\nthis bench takes commands from its own user only";
  } else if (got == Request::TooLong) {
    answer = "error\nthe command is longer than " + std::to_string(kMaxRequest / 1024) + " KiB";
  } else {
    std::vector<std::string> args;
    for (std::size_t start = 0, end; (end = request.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(request.substr(start, end - start));
    NoServiceStart onlyTheRunningService;
    // Anything a command throws is its answer: an exception leaving a
    // worker would end the bench.
    try {
      answer = "ok\n" + RunCommand(args);
    } catch (const std::exception& refused) {
      answer = std::string("error\n") + refused.what();
    }
  }
  WriteAll(connection, answer, deadline, wakeup_[0]);
}

std::string SendCommand(const std::string& path, const std::vector<std::string>& args) {
  sockaddr_un address;
  if (!Address(path, address)) throw NoBench("path too long for a socket: " + path);
  // Non-blocking, so a bench whose accept queue is full answers "busy" at
  // once and a slow one is bounded by the exchange's deadline, instead of
  // a connect that waits for as long as that bench is stuck.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const auto deadline = Deadline();
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int failure = errno;
    if (fd >= 0 && failure == EINPROGRESS && WaitFor(fd, POLLOUT, deadline, -1)) {
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        close(fd);
        throw NoBench("no bench is listening on " + path + " (" + std::strerror(error) + ")");
      }
    } else {
      if (fd >= 0) close(fd);
      if (failure == EAGAIN || failure == EINPROGRESS) throw NoBench("the bench on " + path + " is too busy to answer");
      throw NoBench("no bench is listening on " + path + " (" + std::strerror(failure) + ")");
    }
  }
  std::string request;
  for (const std::string& arg : args) {
    request += arg;
    request.push_back('\0');
  }
  std::string reply;
  const bool exchanged = WriteAll(fd, request, deadline) && shutdown(fd, SHUT_WR) == 0 && ReadAll(fd, reply, deadline);
  close(fd);
  if (!exchanged) throw NoBench("the bench did not answer on " + path);
  const std::size_t newline = reply.find('\n');
  std::string text = newline == std::string::npos ? std::string() : reply.substr(newline + 1);
  if (reply.compare(0, newline, "ok") != 0) throw CommandRefused(text);
  return text;
}

}  // namespace telephony::sim
