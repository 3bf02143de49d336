// baresip, a real SIP phone, as the far end of a SIP line: started without a
// terminal on the loopback address, steered through its console module and
// watched through what it prints.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace siptest {

inline bool HaveBaresip() {
  return std::system("command -v baresip >/dev/null 2>&1") == 0 &&
         std::filesystem::exists("/usr/lib/baresip/modules/cons.so");
}

// `count` consecutive loopback ports free for both UDP and TCP. baresip
// listens for SIP on UDP and TCP, for TLS on the next port and for its
// console on the one after, and fails to start when any is taken. The run
// comes from below the range the system hands out, where no socket of the
// meantime can take one of them, and apart from the SIPp media ports.
inline int FreePortRun(int count) {
  std::mt19937 pick(static_cast<unsigned>(getpid()) * 7919u ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int first = 12000 + 4 * static_cast<int>(pick() % 1900);
    std::vector<int> fds;
    bool free = true;
    for (int k = 0; k < count && free; ++k) {
      for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_INET, type, 0);
        fds.push_back(fd);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(first + k));
        free = free && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      }
    }
    for (int fd : fds) close(fd);
    if (free) return first;
  }
  return 0;
}

struct PhoneSetup {
  // The account line: who the phone is when it calls.
  std::string account = "\"Alice Phone\" <sip:alice@127.0.0.1>;regint=0";
  // Codec modules, in the order of its offer.
  std::vector<std::string> codecs = {"g711"};
  // A WAV (8 kHz, 16-bit, mono) the phone plays into every call; empty for
  // none. It hangs up when the file ends.
  std::string source;
  // Further lines for its config file (sip_certificate, module srtp.so, ...).
  std::vector<std::string> config;
};

class Baresip {
 public:
  explicit Baresip(const PhoneSetup& setup = {}) {
    static int serial = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("telmora-baresip-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "heard");
    sipPort_ = FreePortRun(3);
    consolePort_ = sipPort_ + 2;
    WriteConfig(setup);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      ended_ = true;
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      const std::string dir = folder_.string();
      execlp("baresip", "baresip", "-f", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] { Read(fd); });
    console_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  }

  ~Baresip() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (console_ >= 0) close(console_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  Baresip(const Baresip&) = delete;
  Baresip& operator=(const Baresip&) = delete;

  // True once the phone has loaded its modules and takes commands.
  bool Ready(int boundMs = 10000) { return WaitFor("baresip is ready.", boundMs); }

  // A console command such as "/dial sip:bench@127.0.0.1:5060"; the
  // console runs a command only at the end of its line.
  bool Command(const std::string& command) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(consolePort_));
    const std::string line = command + "\n";
    return sendto(console_, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(line.size());
  }

  // Waits until the phone prints `text` after what earlier waits matched,
  // so a sequence of waits follows its output in order.
  bool WaitFor(const std::string& text, int boundMs = 10000) { return WaitForAny({text}, boundMs) == 0; }

  // Which of `texts` the phone printed first after what earlier waits
  // matched, or -1 when none within the bound.
  int WaitForAny(const std::vector<std::string>& texts, int boundMs = 10000) {
    std::unique_lock lock(mutex_);
    int which = -1;
    std::size_t end = 0;
    const auto seen = [&] {
      std::size_t first = std::string::npos;
      for (std::size_t k = 0; k < texts.size(); ++k) {
        const auto at = output_.find(texts[k], from_);
        if (at < first) {
          first = at;
          which = static_cast<int>(k);
          end = at + texts[k].size();
        }
      }
      return first != std::string::npos;
    };
    if (!changed_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return seen() || ended_; })) return -1;
    if (!seen()) return -1;
    from_ = end;
    return which;
  }

  // Everything it printed: the failure message of a test.
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // The file the phone wrote what it heard in its call to, empty while there
  // is none; complete once the call has ended.
  std::filesystem::path Heard() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "heard")) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 8 && name.compare(name.size() - 8, 8, "-dec.wav") == 0) return entry.path();
    }
    return {};
  }

  // The SIP address calls from the bench would reach it at.
  std::string Uri(const std::string& user) const { return "sip:" + user + "@127.0.0.1:" + std::to_string(sipPort_); }
  // ... and over TLS, which it takes on the port after its SIP port.
  std::string TlsUri(const std::string& user) const {
    return "sip:" + user + "@127.0.0.1:" + std::to_string(sipPort_ + 1) + ";transport=tls";
  }

 private:
  void WriteConfig(const PhoneSetup& setup) {
    std::ofstream config(folder_ / "config");
    config << "poll_method epoll\n"
           << "sip_listen 127.0.0.1:" << sipPort_ << "\n"
           << "net_interface 127.0.0.1\n"
           << "call_local_timeout 120\n"
           << "call_max_calls 4\n"
           // Media ports of its own, apart from the SIPp ones and from those
           // the system hands out; it takes another one when one is taken.
           << "rtp_ports 30000-32700\n"
           << "audio_player\n"
           << "audio_alert\n"
           << "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n"
           << "module_path /usr/lib/baresip/modules\n";
    for (const auto& codec : setup.codecs) config << "module " << codec << ".so\n";
    for (const auto& line : setup.config) config << line << "\n";
    if (!setup.source.empty()) {
      config << "module aufile.so\n"
             << "audio_source aufile," << setup.source << "\n";
    }
    config << "module sndfile.so\n"
           << "snd_path " << (folder_ / "heard").string() << "\n"
           << "module cons.so\n"
           << "cons_listen 127.0.0.1:" << consolePort_ << "\n"
           << "module_app account.so\n"
           << "module_app menu.so\n";
    std::ofstream(folder_ / "accounts") << setup.account << "\n";
  }

  void Read(int fd) {
    std::ofstream log(folder_ / "baresip.log");
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (n <= 0) {
        ended_ = true;
        changed_.notify_all();
        break;
      }
      output_.append(chunk, static_cast<std::size_t>(n));
      log.write(chunk, n);
      changed_.notify_all();
    }
    close(fd);
  }

  std::filesystem::path folder_;
  int sipPort_ = 0;
  int consolePort_ = 0;
  int console_ = -1;
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  std::size_t from_ = 0;
  bool ended_ = false;
};

}  // namespace siptest
