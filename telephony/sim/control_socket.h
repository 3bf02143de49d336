// The control socket of the simulated lines: a Unix stream socket on which
// each connection carries one command and its answer.
//
// Request: the command's words, each followed by a zero byte, then the
// client closes its sending side. Answer: "ok\n" or "error\n", then the text; the server then
// closes the connection.
//
// The socket is its user's alone: the file is readable and writable by its
// owner only, in a folder only the owner can enter, and a peer of another
// user (the kernel's word for who connected) gets a refusal, since a
// command can make the bench read and write files. Each connection is
// served on its own thread, a bounded number at a time, so a peer that is
// slow or sends nothing holds only itself.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "telephony/sim/command_refused.h"

namespace telephony::sim {

class ControlSocket {
 public:
  explicit ControlSocket(std::string path);
  ~ControlSocket();

  // Listens; throws platform::Error saying why when it cannot, when its
  // folder is not its user's alone, or when another bench already listens.
  void Start();
  void Stop();

 private:
  // More peers than this at once wait in the listen queue.
  static constexpr std::size_t kMaxConnections = 8;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void Serve();
  void JoinEnded();
  void Handle(int connection);

  std::string path_;
  int listener_ = -1;
  int wakeup_[2] = {-1, -1};
  int ended_[2] = {-1, -1};      // a worker that ends says so here
  std::vector<Worker> workers_;  // the serving thread's alone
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
