// Driving the simulated lines from outside: the commands telmora-line
// sends, through the control socket of a running service.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

#include "platform/testing/test_home.h"
#include "telephony/sim/commands.h"
#include "telephony/sim/control_socket.h"
#include "telephony/sim/current.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;
using telephony::sim::RunCommand;
using telephony::sim::SendCommand;

namespace {

class LineControl : public ::testing::Test {
 protected:
  TTestHome home_;  // the socket lives there
  void SetUp() override {
    auto config = ManualConfig();
    config.controlSocket = true;
    Control::Install(config);
  }
  void TearDown() override { Control::Reset(); }
};

// Rings, reads the status and hangs up through the socket, as an outside client would. Each step
// waits for the service to go idle before moving the clock and draining messages, so the counts it
// checks are settled.
TEST_F(LineControl, RingAndHangUpThroughTheSocket) {
  const App a = Initialize();
  Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  ASSERT_NO_THROW(SendCommand(telephony::sim::ControlSocketPath(),
                              {"ring", "--device", "0", "--name", "Ann", "--number", "5551234", "--flags", "unavail"}));
  // Asserting WaitIdle here stops the test if the rung call was never handled, rather than failing
  // later on a message count.
  ASSERT_TRUE(Control::WaitIdle());
  Elapse(1500);
  const auto messages = Drain(a);
  // The ring yields exactly three messages after 1500 ms, and only the second one is checked: it
  // must be the offering call state.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].dwParam1, LINECALLSTATE_OFFERING);

  // The status text is checked by substring. It must show call 1 as incoming and offering, with
  // the name and number given to the ring.
  const std::string text = SendCommand(telephony::sim::ControlSocketPath(), {"status"});
  EXPECT_NE(text.find("call 1 (incoming): offering, \"Ann\", 5551234"), std::string::npos) << text;

  ASSERT_NO_THROW(SendCommand(telephony::sim::ControlSocketPath(), {"hangup", "--device", "0"}));
  ASSERT_TRUE(Control::WaitIdle());
  Elapse(50);
  const auto end = Drain(a);
  // The hangup yields two messages, and the last one must move the call to idle.
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[1].dwParam1, LINECALLSTATE_IDLE);

  // This hangup has no --device, and its refusal names device 0, so a missing device is taken as
  // device 0. With no call left, it must be refused.
  try {
    SendCommand(telephony::sim::ControlSocketPath(), {"hangup"});
    ADD_FAILURE() << "a hangup without a call was taken";
  } catch (const telephony::sim::CommandRefused& refused) {
    EXPECT_STREQ(refused.what(), "no call on device 0");
  }
}

// Calls RunCommand directly, without the socket. Each row pairs an argument list with the text the
// refusal must start with.
TEST_F(LineControl, CommandsRefuseBadInputWithAReason) {
  struct Row {
    std::vector<std::string> args;
    std::string text;
  };
  const std::vector<Row> rows = {
      {{"ring", "--device", "9"}, "no device 9"},
      {{"ring", "--device", "x"}, "--device: 'x' is not a number"},
      {{"ring", "--colour", "red"}, "unknown option '--colour'"},
      {{"ring", "--name"}, "option --name needs a value"},
      {{"ring", "--flags", "blocked,secret"}, "--flags: unknown flag 'secret'"},
      {{"ring", "--media", "smoke"}, "--media: unknown media mode 'smoke'"},
      {{"dance"}, "unknown command 'dance'"},
  };
  for (const Row& row : rows) {
    try {
      RunCommand(row.args);
      ADD_FAILURE() << row.args[0] << " was taken";
    } catch (const telephony::sim::CommandRefused& refused) {
      // A result of 0 from rfind with position 0 means the reason begins with the expected text.
      // Any further detail after it is allowed.
      EXPECT_EQ(std::string(refused.what()).rfind(row.text, 0), 0u) << refused.what();
    }
  }
  // A valid ring on device 1 must be taken. A second ring on the same device is then refused
  // because that call still stands.
  EXPECT_NO_THROW(RunCommand({"ring", "--device", "1", "--rings", "2"}));
  try {
    RunCommand({"ring", "--device", "1"});
    ADD_FAILURE() << "a second call was rung on a busy device";
  } catch (const telephony::sim::CommandRefused& refused) {
    EXPECT_STREQ(refused.what(), "device 1 already has a call");
  }
}

// Another bench's socket that listens but never accepts, its queue full: a
// connect to it would wait until that bench gets round to it.
class StuckBench {
 public:
  // Binds and listens with a backlog of 0, then connects non-blocking clients, up to 64 of them.
  // It stops at the first connect that fails with EAGAIN, which marks the queue as full. If all 64
  // connect, or a connect fails another way, full_ stays false.
  explicit StuckBench(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(listen(listener_, 0), 0);
    for (int i = 0; i < 64 && !full_; ++i) {
      const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        full_ = errno == EAGAIN;
        close(client);
      } else {
        // Queued clients are kept open so they go on filling the queue. They are closed only in
        // the destructor.
        clients_.push_back(client);
      }
    }
  }
  ~StuckBench() {
    Unstick();
    for (int fd : clients_) close(fd);
  }
  bool full() const { return full_; }
  // Closing the listener wakes whoever still waits to connect.
  void Unstick() {
    if (listener_ >= 0) close(listener_);
    // Setting -1 here makes a second Unstick, or the destructor after one, close nothing.
    listener_ = -1;
  }

 private:
  int listener_ = -1;
  bool full_ = false;
  std::vector<int> clients_;
};

// With the socket path held by a stuck bench, installing the service and one
// Initialize/lineShutdown must finish within 5 s. The reported status must then name the other
// bench.
TEST(LineControlStart, AStuckBenchAtTheSocketDoesNotHoldUpLineCalls) {
  TTestHome home;
  StuckBench stuck(telephony::sim::ControlSocketPath());
  ASSERT_TRUE(stuck.full());
  auto config = ManualConfig();
  config.controlSocket = true;
  auto started = std::async(std::launch::async, [&] {
    Control::Install(config);
    const App a = Initialize();
    lineShutdown(a.app);
    return Control::Status();
  });
  const bool inTime = started.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // If the start is still waiting, unsticking lets get() return, so the test fails instead of
  // hanging.
  if (!inTime) stuck.Unstick();
  const std::string status = started.get();
  // Reset comes before the ASSERT so the service is removed even when the assertion returns early.
  Control::Reset();
  ASSERT_TRUE(inTime) << "starting the service waited on the stuck socket";
  EXPECT_NE(status.find("control socket: another bench already listens on"), std::string::npos) << status;
}

// The client must give up within 10 s with NoBench saying the bench is too busy, rather than
// waiting in the full queue.
TEST(LineControlClient, AStuckBenchIsReportedNotWaitedFor) {
  TTestHome home;
  StuckBench stuck(telephony::sim::ControlSocketPath());
  ASSERT_TRUE(stuck.full());
  auto sent = std::async(std::launch::async, [] {
    try {
      SendCommand(telephony::sim::ControlSocketPath(), {"status"});
      return std::string("answered");
    } catch (const telephony::sim::NoBench& busy) {
      return std::string(busy.what());
    }
  });
  const bool inTime = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!inTime) stuck.Unstick();
  const std::string said = sent.get();
  ASSERT_TRUE(inTime) << "the client waited on the stuck socket";
  EXPECT_NE(said.find("too busy to answer"), std::string::npos) << said;
}

TEST(LineControlClient, SaysSoWhenNoBenchListens) {
  try {
    // Appending ".none" gives a path where nothing listens.
    SendCommand(telephony::sim::ControlSocketPath() + ".none", {"status"});
    ADD_FAILURE() << "an answer came from nowhere";
  } catch (const telephony::sim::NoBench& none) {
    EXPECT_NE(std::string(none.what()).find("no bench is listening"), std::string::npos);
  }
}

}  // namespace
