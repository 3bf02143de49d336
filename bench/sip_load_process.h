// The peer programs of the SIP load bench as child processes: started in a
// folder of their own, waited for with a bound, and killed by their own pid
// when the bound passes or the bench ends.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sipload {

// True when every one of the ports can be bound on the loopback address
// right now, each for the given socket types.
inline bool PortsFree(const std::vector<std::pair<int, int>>& portsAndTypes) {
  std::vector<int> fds;
  bool free = true;
  for (const auto& [port, type] : portsAndTypes) {
    const int fd = socket(AF_INET, type, 0);
    fds.push_back(fd);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    free = free && fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  return free;
}

// A port below the range the system hands out, so no socket it opens
// meanwhile takes it, with the neighbours a peer also binds: SIPp's media
// port and the video port two above it; baresip's UDP and TCP port and its
// TLS port one above. 0 when none was found.
inline int PickPort() {
  static std::mt19937 pick(static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = 20000 + 4 * static_cast<int>(pick() % 2500);
    if (PortsFree({{port, SOCK_DGRAM}, {port, SOCK_STREAM}, {port + 1, SOCK_STREAM}, {port + 2, SOCK_DGRAM}}))
      return port;
  }
  return 0;
}

// One child program. Its output (standard output and error together) is
// kept; Await waits for a text in it.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // baresip has no bound of its own: a bench killed before it could
      // stop its peers takes them with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(ends[1], 1);
      dup2(ends[1], 2);
      close(ends[0]);
      if (chdir(folder.c_str()) != 0) _exit(126);
      std::vector<std::string> copy = args;
      std::vector<char*> argv;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(ends[1]);
    if (pid_ < 0) {
      close(ends[0]);
      return;
    }
    // The pipe is drained all along: a child that prints a line per call
    // would otherwise stop when the pipe is full.
    reader_ = std::thread([this, in = ends[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(in, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mu_);
        if (output_.size() < kKeep) output_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      close(in);
    });
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    Stop();
    if (reader_.joinable()) reader_.join();
  }

  bool Started() const { return pid_ > 0; }

  // Whether `text` appeared in the output within boundMs.
  bool Await(const std::string& text, int boundMs) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(boundMs),
                             [&] { return output_.find(text) != std::string::npos; });
  }

  // The exit status, or -1 when it did not end within boundMs (it is then
  // killed) or ended by a signal.
  int Finish(int boundMs) {
    if (pid_ <= 0) return -1;
    if (!Ended(boundMs)) {
      Stop();
      return -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Asks it to end, then kills it when it has not within a second.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!Ended(1000)) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string Output() {
    std::lock_guard lock(mu_);
    return output_;
  }

 private:
  static constexpr std::size_t kKeep = 1 << 20;

  bool Ended(int boundMs) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return true;  // already reaped
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, boundMs) == 1;
    close(fd);
    return ended;
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string output_;
};

}  // namespace sipload
