/*
 * Parses a DISPLAY value and only tries to open a socket to the X server it names: a Unix socket
 * (abstract name first, then the file) or TCP port 6000 plus the display number. Each attempt is
 * bounded by a three-second connect timeout, and every socket is closed straight after the
 * attempt.
 */
#include "app/qt/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace qtview {

namespace {

// A display across a dead SSH tunnel may never answer; the person waits
// this long before the console face starts.
constexpr int kConnectTimeoutMs = 3000;

bool ConnectWithin(int fd, const sockaddr* address, socklen_t length) {
  // Non-blocking, so connect returns EINPROGRESS at once instead of waiting. Poll then waits for
  // writability for up to kConnectTimeoutMs, and SO_ERROR reports whether the connection
  // succeeded. A timeout or a poll error counts as failure.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, address, length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, kConnectTimeoutMs) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// `abstractName` puts the path in Linux's abstract namespace, where X
// servers listen beside (or instead of) the file in /tmp/.X11-unix.
bool ConnectLocal(const std::string& path, bool abstractName) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, left in place here by the zeroed address.
  const std::size_t offset = abstractName ? 1 : 0;
  // The check uses ">=" so a filesystem path always keeps its terminating zero inside sun_path.
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length covers exactly the bytes used and no trailing zero; for example,
  // "/tmp/.X11-unix/X0" as an abstract name gives offsetof plus 1 plus 17.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool connected = ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
  return connected;
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  // Each resolved address is tried in turn, stopping at the first that connects.
  for (addrinfo* a = found; a && !connected; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    connected = ConnectWithin(fd, a->ai_addr, a->ai_addrlen);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

}  // namespace

bool CanConnectToDisplay(const std::string& display) {
  // Splitting at the last colon gives "localhost:10.0" the host "localhost" and the number "10".
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  const std::string rest = display.substr(colon + 1);
  const std::string number = rest.substr(0, rest.find('.'));
  // At most five digits, so stoi cannot overflow.
  if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int n = std::stoi(number);
  if (!host.empty() && host.front() == '/') return ConnectLocal(display, false);
  if (host.rfind("unix/", 0) == 0) host = "unix";
  if (host.rfind("tcp/", 0) == 0) host = host.substr(4);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The abstract socket is tried first, then the file.
    return ConnectLocal(path, true) || ConnectLocal(path, false);
  }
  if (host.back() == ':') return false;  // DECnet ("host::N"): long gone
  // The bound keeps the port at or below 65535: ":10" goes to port 6010, while ":59536" is refused
  // without connecting.
  return n <= 65535 - 6000 && ConnectTcp(host, 6000 + n);
}

}  // namespace qtview
