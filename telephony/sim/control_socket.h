// The control socket of the simulated lines: a Unix stream socket on which
// each connection carries one command and its answer.
//
// Request: the command's words, each followed by a zero byte, then the
// client closes its sending side. Answer: "ok\n" or "error\n", then the text; the server then
// closes the connection.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "telephony/sim/command_refused.h"

namespace telephony::sim {

class ControlSocket {
 public:
  explicit ControlSocket(std::string path);
  ~ControlSocket();

  // Listens; throws platform::Error saying why when it cannot, or when
  // another bench already does.
  void Start();
  void Stop();

 private:
  void Serve();
  void Handle(int connection);

  std::string path_;
  int listener_ = -1;
  int wakeup_[2] = {-1, -1};
  std::thread thread_;
};

// No bench answered at the control socket's path.
class NoBench : public platform::Error {
 public:
  using platform::Error::Error;
};

// Sends one command to the bench listening at path and returns its answer.
// Throws NoBench when no bench answers, CommandRefused with the bench's text
// when the bench turned the command down.
std::string SendCommand(const std::string& path, const std::vector<std::string>& args);

}  // namespace telephony::sim
