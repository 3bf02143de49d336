// The control socket can make the bench read and write files, so it is its
// user's alone; and whatever a peer sends, or fails to send, the socket
// keeps answering the others.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testing/test_fifo.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/control_socket.h"
#include "telephony/sim/current.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;
using telephony::sim::ControlSocketPath;
using telephony::sim::SendCommand;

namespace {

constexpr uid_t kOtherUser = 65534;

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return address;
}

class ControlSocketTest : public ::testing::Test {
 protected:
  TTestHome home_;
  void SetUp() override {
    auto config = ManualConfig();
    config.controlSocket = true;
    Control::Install(config);
  }
  void TearDown() override { Control::Reset(); }
};

// What a process of another user hears when it sends `request`: the
// answer, or "connect: " and the error. The child makes only system calls,
// as a child forked beside threads must. It reaches the socket's folder
// through a descriptor opened before it changed user, so only that folder's
// and the socket's modes decide: the folders above (a checkout in a private
// temporary folder, say) are not what is under test.
std::string AsAnotherUser(const std::string& path, const std::string& request) {
  const std::filesystem::path socket(path);
  const int folder = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return "no folder";
  const sockaddr_un address =
      AddressOf("/proc/self/fd/" + std::to_string(folder) + "/" + socket.filename().string());
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(folder);
    return "no pipe";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const char* refused = errno == EACCES ? "connect: permission denied" : "connect: failed";
      [[maybe_unused]] const ssize_t n = ::write(out[1], refused, std::strlen(refused));
      ::_exit(0);
    }
    [[maybe_unused]] const ssize_t sent = ::write(fd, request.data(), request.size());
    ::shutdown(fd, SHUT_WR);
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      [[maybe_unused]] const ssize_t copied = ::write(out[1], buffer, static_cast<std::size_t>(n));
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string heard;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) heard.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::close(folder);
  int status = 0;
  ::waitpid(child, &status, 0);
  return heard;
}

TEST_F(ControlSocketTest, IsItsUsersAloneWhateverTheUmask) {
  Control::Reset();
  std::filesystem::remove_all(std::filesystem::path(ControlSocketPath()).parent_path());
  const mode_t umask = ::umask(0);
  auto config = ManualConfig();
  config.controlSocket = true;
  Control::Install(config);
  ::umask(umask);
  const std::string path = ControlSocketPath();
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0) << Control::Status();
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const std::string status("status\0", 7);
  EXPECT_EQ(AsAnotherUser(path, status), "connect: permission denied");
  // Were the modes lost (opened up by hand, or a system that ignores them
  // on sockets), the peer's own credentials still turn it away.
  ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(AsAnotherUser(path, status), "error\nthis bench takes commands from its own user only");
  EXPECT_NO_THROW(SendCommand(path, {"status"}));
}

TEST_F(ControlSocketTest, AnIdlePeerHoldsOnlyItself) {
  const sockaddr_un address = AddressOf(ControlSocketPath());
  const int idle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(idle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  std::string status;
  EXPECT_NO_THROW(status = SendCommand(ControlSocketPath(), {"status"}));
  EXPECT_NE(status.find("line service: running"), std::string::npos) << status;
  // Served beside it, not after the bench gave up on it.
  pollfd p{idle, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the idle peer was dropped before the other was served";
  ::close(idle);
}

TEST_F(ControlSocketTest, ACommandTooLongIsAnsweredNotCutOff) {
  try {
    SendCommand(ControlSocketPath(), {"status", std::string(100 * 1024, 'x')});
    ADD_FAILURE() << "a command over the limit was taken";
  } catch (const telephony::sim::CommandRefused& refused) {
    EXPECT_STREQ(refused.what(), "the command is longer than 64 KiB");
  }
  EXPECT_NO_THROW(SendCommand(ControlSocketPath(), {"status"}));
}

TEST_F(ControlSocketTest, SayingAFifoIsRefusedAndTheBenchStillAnswers) {
  const TTestFifo fifo(home_.Dir() + "/fifo.wav");
  bool inTime = false;
  const std::string said = fifo.Bounded(
      [&] {
        try {
          SendCommand(ControlSocketPath(), {"say", fifo.Path()});
          return std::string("taken");
        } catch (const platform::Error& error) {
          return std::string(error.what());
        }
      },
      inTime);
  EXPECT_TRUE(inTime);
  EXPECT_EQ(said, "cannot say " + fifo.Path() + ": not a regular file");
  EXPECT_NO_THROW(SendCommand(ControlSocketPath(), {"status"}));
}

}  // namespace
