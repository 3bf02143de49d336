// Calls from a scripted SIP peer (SIPp) to a SIP line on the loopback
// address, watched through the line API as any application sees them.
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
#include "telephony/sim/config.h"
#include "telephony/sip/sip_provider.h"
#include "telephony/tapi.h"

namespace {

using telephony::sip::SipDevice;
using telephony::sip::SipProvider;

bool HaveSipp() { return std::system("command -v sipp >/dev/null 2>&1") == 0; }

// A loopback UDP port nobody holds right now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// SIPp binds its audio port and the video port two above it. Two ports
// apart in the ephemeral range can each be taken by any socket the system
// hands out meanwhile, so the pair comes from below that range, checked free
// together.
int FreeMediaPort() {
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
  Sipp(const std::string& scenario, int benchPort, const std::string& user = "bench") {
    folder_ = std::filesystem::temp_directory_path() /
              ("telmora-sipp-" + std::to_string(getpid()) + "-" + std::to_string(benchPort));
    std::filesystem::create_directories(folder_);
    const std::string target = "127.0.0.1:" + std::to_string(benchPort);
    const std::string file = std::string(SIP_SCENARIOS) + "/" + scenario;
    const std::string port = std::to_string(FreePort());
    const std::string media = std::to_string(FreeMediaPort());
    const std::string out = (folder_ / "sipp.out").string();
    std::vector<std::string> args = {"sipp", target, "-sf", file, "-m", "1",        "-i",  "127.0.0.1",      "-p",
                                     port,   "-mp",  media, "-s", user, "-timeout", "20s", "-timeout_error", "-nostdin",
                                     "-nr"};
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

  std::string Output() const {
    std::ifstream in(folder_ / "sipp.out");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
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

TEST_F(SipCall, AnsweredCallShowsCallerAndEndsWithTheFarEndsBye) {
  Sipp sipp("uac_answered.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_TRUE(WaitFor(
      [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == LINEDEVSTATE_RINGING; }));
  // The owner learns of the caller the way a modem's caller ID reaches it.
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLINFO && (m.dwParam1 & LINECALLINFOSTATE_CALLERID);
  }));

  std::vector<BYTE> block(2048);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = static_cast<DWORD>(block.size());
  ASSERT_EQ(lineGetCallInfo(call, info), 0);
  EXPECT_EQ(info->dwCallerIDFlags, static_cast<DWORD>(LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS));
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDNameOffset), "Alice Example");
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDOffset), "5551234");

  const LONG request = lineAnswer(call, nullptr, 0);
  ASSERT_GT(request, 0);
  ASSERT_TRUE(WaitFor([request](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request);
  }));
  EXPECT_EQ(seen_.back().dwParam2, 0u);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << sipp.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

TEST_F(SipCall, CallerWhoCancelsWhileRingingLeavesTheLineIdle) {
  Sipp sipp("uac_cancelled.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << sipp.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  // The caller let it ring for 400 ms at a 50 ms interval: the rings kept coming.
  EXPECT_GE(Count(LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING), 3);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
}

TEST_F(SipCall, DroppingAnOfferedCallRefusesIt) {
  Sipp sipp("uac_refused.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  const LONG request = lineDrop(call, nullptr, 0);
  ASSERT_GT(request, 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
}

}  // namespace

namespace {

TEST_F(SipCall, CallToAnotherUserIsRefusedAndNeverReachesTheLine) {
  Sipp sipp("uac_unknown_user.xml", port_, "nobody");
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_FALSE(WaitFor([](const LINEMESSAGE&) { return true; }, 0));
}

}  // namespace

namespace {

// SIP accounts in the device file join the simulated lines, numbered after
// them, and their calls reach the right line.
TEST(SipBesideSimulated, DeviceFileAccountBecomesTheLastLine) {
  if (!HaveSipp()) GTEST_SKIP() << "sipp is not installed";
  // Run by hand, the test still keeps away from the person's own files.
  setenv("TELMORA_HOME", (std::filesystem::temp_directory_path() / "telmora-sip-test-home").c_str(), 0);
  const int port = FreePort();
  const std::string path = telephony::sim::DeviceFilePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream file(path);
    file << telephony::sim::DefaultConfigText() << "\n[[sip]]\naor = \"sip:bench@127.0.0.1\"\nname = \"SIP bench\"\n"
         << "local_port = " << port << "\nring_interval_ms = 50\n";
  }
  const auto simulated = telephony::sim::DefaultConfig().devices.size();
  telephony::ResetService();

  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  HLINEAPP app = 0;
  DWORD devices = 0, version = TAPI_VERSION2_0;
  ASSERT_EQ(lineInitializeEx(&app, 0, nullptr, "sip test", &devices, &version, &params), 0);
  ASSERT_EQ(devices, simulated + 1);
  const DWORD sipDevice = devices - 1;
  HLINE line = 0;
  ASSERT_EQ(lineOpen(app, sipDevice, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER,
                     LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
            0);

  Sipp sipp("uac_cancelled.xml", port);
  std::vector<DWORD> states;
  while (states.empty() || states.back() != LINECALLSTATE_IDLE) {
    ASSERT_EQ(WaitForSingleObject(params.hEvent, 10000), WAIT_OBJECT_0) << sipp.Output();
    LINEMESSAGE m{};
    while (lineGetMessage(app, &m, 0) == 0) {
      if (m.dwMessageID == LINE_APPNEWCALL) {
        EXPECT_EQ(m.hDevice, line);
      }
      if (m.dwMessageID == LINE_CALLSTATE) states.push_back(m.dwParam1);
    }
  }
  EXPECT_EQ(states, (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  lineShutdown(app);
  std::filesystem::remove(path);
  telephony::ResetService();
}

}  // namespace

namespace {

TEST_F(SipCall, ServiceResetWhileACallIsOfferedEndsItCleanly) {
  Sipp sipp("uac_answered.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  lineShutdown(a_.app);
  a_.app = 0;
  telephony::ResetService();
  // The caller is turned away rather than left hanging: its call fails now.
  EXPECT_NE(sipp.Finish(), 0);
}

// A line that cannot take its address says so when opened instead of
// opening and never ringing.
TEST(SipLineDown, OpeningALineWhosePortIsTakenFails) {
  SipDevice first, second;
  first.aor = second.aor = "sip:bench@127.0.0.1";
  first.localPort = second.localPort = FreePort();
  auto provider = std::make_unique<SipProvider>(std::vector<SipDevice>{first, second});
  SipProvider* sip = provider.get();
  telephony::InstallProvider(std::move(provider));
  telephony::EnsureServiceStarted();
  EXPECT_NE(sip->LocalPort(0), 0);
  EXPECT_EQ(sip->LocalPort(1), 0);
  EXPECT_NE(sip->DownReason(1).find("cannot listen"), std::string::npos) << sip->DownReason(1);

  LINEINITIALIZEEXPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  HLINEAPP app = 0;
  DWORD devices = 0, version = TAPI_VERSION2_0;
  ASSERT_EQ(lineInitializeEx(&app, 0, nullptr, "sip test", &devices, &version, &params), 0);
  HLINE line = 0;
  EXPECT_EQ(
      lineOpen(app, 0, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
      0);
  EXPECT_EQ(
      lineOpen(app, 1, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
      LINEERR_RESOURCEUNAVAIL);
  lineShutdown(app);
  telephony::ResetService();
}

}  // namespace
