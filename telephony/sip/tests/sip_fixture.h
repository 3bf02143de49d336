// What the SIP tests share: SIPp as the far end, free loopback ports, and a
// fixture with one SIP line opened through the line API.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/kernel.h"
#include "telephony/service_control.h"
#include "telephony/sip/sip_provider.h"
#include "telephony/tapi.h"

namespace siptest {

using telephony::sip::SipDevice;
using telephony::sip::SipProvider;

inline bool HaveSipp() { return std::system("command -v sipp >/dev/null 2>&1") == 0; }

// A UDP socket of the test's own, on a loopback port the system picked.
struct LoopbackUdp {
  int fd;
  int port;
};
inline LoopbackUdp BindLoopbackUdp() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return {fd, ntohs(addr.sin_port)};
}

// A loopback UDP port nobody holds right now.
inline int FreePort() {
  const LoopbackUdp socket = BindLoopbackUdp();
  close(socket.fd);
  return socket.port;
}

inline int FreeMediaPort() {
  std::mt19937 pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = 20000 + 4 * static_cast<int>(pick() % 2500);
    int fds[2] = {-1, -1};
    bool free = true;
    for (int k = 0; k < 2; ++k) {
      fds[k] = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<std::uint16_t>(port + 2 * k));
      free = free && bind(fds[k], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    for (int fd : fds) close(fd);
    if (free) return port;
  }
  return 0;
}

// One SIPp run of a scenario against the bench: a single call, bounded by
// its own timeout and by the wait in Finish.
class Sipp {
 public:
  // extra: further SIPp arguments (-rtp_echo, -key name value, ...).
  Sipp(const std::string& scenario, int benchPort, const std::string& user = "bench",
       const std::vector<std::string>& extra = {}) {
    const std::vector<std::string> call = {"127.0.0.1:" + std::to_string(benchPort), "-s", user};
    Launch(scenario, std::to_string(benchPort), FreePort(), call, extra);
  }

  // SIPp as the far end the bench calls or registers with: it listens on
  // port and serves one call or registration. A scenario given by its full
  // path is taken from there rather than from this folder.
  struct Serve {
    int port;
  };
  Sipp(const std::string& scenario, Serve serve, const std::vector<std::string>& extra = {}) {
    Launch(scenario, "serve-" + std::to_string(serve.port), serve.port, {}, extra);
    // A request sent before SIPp holds its port meets a closed port, and
    // the call fails before SIPp could take it: on a loaded machine SIPp
    // takes that long to start.
    if (!UntilListening(serve.port)) ADD_FAILURE() << "SIPp did not take port " << serve.port << "\n" << Output();
  }

  ~Sipp() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // SIPp's exit status (0: its call went as scripted), or -1 when it did
  // not end within the bound.
  int Finish(int boundMs = 30000) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, boundMs) == 1;
    close(fd);
    if (!ended) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The folder SIPp runs in: its logs, traces and any files it writes.
  const std::filesystem::path& Folder() const { return folder_; }

  // The folder a run that calls benchPort, or serves a port, will use, made
  // now: SIPp reads the files its scenario streams when it starts, so they
  // go in first.
  static std::filesystem::path FolderFor(int benchPort) {
    auto folder = FolderOf(std::to_string(benchPort));
    std::filesystem::create_directories(folder);
    return folder;
  }
  static std::filesystem::path FolderFor(Serve serve) {
    auto folder = FolderOf("serve-" + std::to_string(serve.port));
    std::filesystem::create_directories(folder);
    return folder;
  }

  std::string Output() const {
    std::ifstream in(folder_ / "sipp.out");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void Launch(const std::string& scenario, const std::string& tag, int port, const std::vector<std::string>& call,
              const std::vector<std::string>& extra) {
    folder_ = FolderOf(tag);
    std::filesystem::create_directories(folder_);
    const std::string file = scenario.front() == '/' ? scenario : std::string(SIP_SCENARIOS) + "/" + scenario;
    const std::string media = std::to_string(FreeMediaPort());
    const std::string out = (folder_ / "sipp.out").string();
    std::vector<std::string> args = {"sipp"};
    if (!call.empty()) args.push_back(call.front());
    const std::vector<std::string> common = {"-sf",
                                             file,
                                             "-m",
                                             "1",
                                             "-i",
                                             "127.0.0.1",
                                             "-p",
                                             std::to_string(port),
                                             "-mp",
                                             media,
                                             "-timeout",
                                             "20s",
                                             "-timeout_error",
                                             "-nostdin",
                                             "-nr"};
    args.insert(args.end(), common.begin(), common.end());
    if (call.size() > 1) args.insert(args.end(), call.begin() + 1, call.end());
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(folder_.c_str()) != 0) _exit(126);
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("sipp", argv.data());
      _exit(127);
    }
  }

  // Whether a UDP socket is bound to 127.0.0.1:port, as the kernel lists
  // them; looking does not disturb SIPp's own bind, as binding to test would.
  static bool UdpPortBound(int port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the header
    char loopback[16], any[16];
    std::snprintf(loopback, sizeof loopback, "0100007F:%04X", port);
    std::snprintf(any, sizeof any, "00000000:%04X", port);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local;
      fields >> slot >> local;
      if (local == loopback || local == any) return true;
    }
    return false;
  }

  // Waits, within a bound, until SIPp holds its port; false when it ended
  // or never took it. Its end wakes the wait at once.
  bool UntilListening(int port, int boundMs = 10000) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool bound = false;
    while (!(bound = UdpPortBound(port)) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5) == 1) break;  // SIPp ended
    }
    if (fd >= 0) close(fd);
    return bound || UdpPortBound(port);
  }

  static std::filesystem::path FolderOf(const std::string& tag) {
    return std::filesystem::temp_directory_path() / ("telmora-sipp-" + std::to_string(getpid()) + "-" + tag);
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

// A copy of one of this folder's scenarios with "[code]" written as a status
// code: SIPp reads a response's status when it loads the scenario, so each
// code needs a file of its own. The copy goes with the object.
class ScenarioWithCode {
 public:
  ScenarioWithCode(const std::string& scenario, int code) {
    std::ifstream in(std::string(SIP_SCENARIOS) + "/" + scenario);
    std::ostringstream text;
    text << in.rdbuf();
    std::string copy = text.str();
    copy.replace(copy.find("[code]"), 6, std::to_string(code));
    path_ = std::filesystem::temp_directory_path() /
            ("telmora-" + std::to_string(getpid()) + "-" + std::to_string(code) + "-" + scenario);
    std::ofstream(path_) << copy;
  }
  ~ScenarioWithCode() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScenarioWithCode(const ScenarioWithCode&) = delete;
  ScenarioWithCode& operator=(const ScenarioWithCode&) = delete;
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct App {
  HLINEAPP app = 0;
  HANDLE event = 0;
  HLINE line = 0;
};

class SipCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSipp()) GTEST_SKIP() << "sipp is not installed";
    SipDevice device;
    device.aor = "sip:bench@127.0.0.1";
    device.localPort = 0;
    device.ringIntervalMs = 50;
    Configure(device);
    auto provider = std::make_unique<SipProvider>(std::vector<SipDevice>{device});
    provider_ = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    port_ = provider_->LocalPort(0);
    ASSERT_NE(port_, 0) << provider_->DownReason(0);

    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD devices = 0, version = TAPI_VERSION2_0;
    ASSERT_EQ(lineInitializeEx(&a_.app, 0, nullptr, "sip test", &devices, &version, &params), 0);
    ASSERT_EQ(devices, 1u);
    a_.event = params.hEvent;
    // The voice modes the bench's Open asks for when a device lists them,
    // which Play and Record need.
    ASSERT_EQ(lineOpen(a_.app, 0, &a_.line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                       LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE, nullptr),
              0);
    ASSERT_EQ(lineSetStatusMessages(a_.line, LINEDEVSTATE_RINGING,
                                    LINEADDRESSSTATE_OTHER | LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE |
                                        LINEADDRESSSTATE_NUMCALLS),
              0);
  }
  // A test fixture's chance to change the line before it starts.
  virtual void Configure(SipDevice&) {}
  void TearDown() override {
    if (a_.app) lineShutdown(a_.app);
    telephony::ResetService();
  }

  // Reads messages until one matches, keeping every one read in seen_.
  // False when none matched within the bound.
  bool WaitFor(const std::function<bool(const LINEMESSAGE&)>& match, DWORD boundMs = 10000) {
    for (;;) {
      LINEMESSAGE m{};
      while (lineGetMessage(a_.app, &m, 0) == 0) {
        seen_.push_back(m);
        if (match(m)) return true;
      }
      if (WaitForSingleObject(a_.event, boundMs) != WAIT_OBJECT_0) return false;
    }
  }
  bool WaitState(DWORD state) {
    return WaitFor([state](const LINEMESSAGE& m) { return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == state; });
  }
  int Count(DWORD message, DWORD param1) const {
    int n = 0;
    for (const auto& m : seen_) n += m.dwMessageID == message && m.dwParam1 == param1;
    return n;
  }

  SipProvider* provider_ = nullptr;
  std::uint16_t port_ = 0;
  App a_;
  std::vector<LINEMESSAGE> seen_;
};

}  // namespace siptest
