// Ctrl-C and SIGTERM end the program the way closing it does: the bench
// runs as a child with its own home, is signalled once it is up, and must
// leave its settings saved and exit with the signal's status. A script
// ends it the same way, with the status of its first failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/history/call_store.h"
#include "platform/testing/test_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(20);

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The bench as a child process: its input and output are pipes, its errors
// go to a file in the home for the failure message.
class Bench {
 public:
  Bench(const std::vector<std::string>& args, const std::string& errors) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(TELMORA_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, TELMORA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start " TELMORA_PROGRAM);
  }
  ~Bench() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(input_);
    ::close(output_);
  }

  void Type(const std::string& line) { ASSERT_EQ(::write(input_, line.data(), line.size()), ssize_t(line.size())); }
  void Signal(int signal) { ::kill(pid_, signal); }

  // Reads the output until `text` shows (or, for "", until it ends).
  bool ReadUntil(const std::string& text) {
    const Clock::time_point deadline = Clock::now() + kBound;
    while (text.empty() || seen_.find(text) == std::string::npos) {
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, MillisLeft(deadline)) <= 0) return false;
      char buffer[512];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return text.empty();
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // The exit status once the output has ended; -1 if it did not end in time.
  int ExitStatus() {
    if (!ReadUntil("")) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Seen() const { return seen_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string seen_;
};

#ifdef TELMORA_WITH_QT
// Waits for a file to appear in `dir`; the bench's control socket appears
// once its line service runs, after it has started catching signals.
bool WaitForFile(const std::string& dir, const std::string& name) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  const Clock::time_point deadline = Clock::now() + kBound;
  bool found = false;
  while (!(found = std::filesystem::exists(dir + "/" + name))) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, MillisLeft(deadline)) <= 0) break;
    char events[4096];
    [[maybe_unused]] const ssize_t n = ::read(watch, events, sizeof events);
  }
  ::close(watch);
  return found;
}
#endif

class Termination : public ::testing::Test {
 protected:
  std::string Errors() const { return TTestHome::Contents(home.Dir() + "/errors.txt"); }
  std::string Registry() const { return TTestHome::Contents(home.File()); }
  TTestHome home;
};

TEST_F(Termination, CtrlCOnTheConsoleSavesWhatWasTyped) {
  Bench bench({"--console"}, home.Dir() + "/errors.txt");
  ASSERT_TRUE(bench.ReadUntil("type 'help'")) << bench.Seen() << Errors();
  bench.Type("wav /tmp/said-before-ctrl-c.wav\n");
  ASSERT_TRUE(bench.ReadUntil("wav: /tmp/said-before-ctrl-c.wav")) << bench.Seen() << Errors();
  bench.Signal(SIGINT);
  EXPECT_EQ(bench.ExitStatus(), 128 + SIGINT) << bench.Seen() << Errors();
  EXPECT_NE(Registry().find("\"WavFile\"=\"/tmp/said-before-ctrl-c.wav\""), std::string::npos) << Registry();
}

// Unattended runs end with their first failure's status, saving as a
// close does; a script that cannot be read is refused before anything runs.
TEST_F(Termination, AScriptOrPipedInputEndsWithItsFirstFailure) {
  std::ofstream(home.Dir() + "/waits.txt") << "# nothing will say this\nwav /tmp/before.wav\nwait never 0.1\nmax 5\n";
  {
    Bench bench({"--script", home.Dir() + "/waits.txt"}, home.Dir() + "/errors.txt");
    EXPECT_EQ(bench.ExitStatus(), 1) << bench.Seen() << Errors();
    EXPECT_NE(bench.Seen().find("wait: timed out after 0.1 s waiting for \"never\""), std::string::npos)
        << bench.Seen();
    EXPECT_NE(Registry().find("\"WavFile\"=\"/tmp/before.wav\""), std::string::npos) << Registry();
    EXPECT_NE(Registry().find("\"MaxRecordSecs\"=dword:0000012c"), std::string::npos) << Registry();
  }
  {
    Bench bench({"--script", home.Dir() + "/missing.txt"}, home.Dir() + "/errors.txt");
    EXPECT_EQ(bench.ExitStatus(), 2);
    EXPECT_NE(Errors().find("cannot run the script"), std::string::npos) << Errors();
  }
  {
    Bench bench({"--console"}, home.Dir() + "/errors.txt");
    bench.Type("frobnicate\nwav /tmp/after.wav\n");
    EXPECT_EQ(bench.ExitStatus(), 2) << bench.Seen() << Errors();
    EXPECT_EQ(bench.Seen().find("wav: /tmp/after.wav"), std::string::npos) << bench.Seen();
  }
}

// A bench that may not start says why and ends with its own status before
// it touches anything: a second bench on the same home (which would take
// the first one's socket), or a home that other users can write into.
TEST_F(Termination, ABenchThatMayNotStartSaysWhyAndLeaves) {
  constexpr int kStartRefused = 3;
  Bench first({"--console"}, home.Dir() + "/errors.txt");
  ASSERT_TRUE(first.ReadUntil("type 'help'")) << first.Seen() << Errors();
  {
    Bench second({"--console"}, home.Dir() + "/errors-2.txt");
    EXPECT_EQ(second.ExitStatus(), kStartRefused) << second.Seen();
    EXPECT_NE(
        second.Seen().find("Another bench (pid " + std::to_string(first.Pid()) + ") already runs on " + home.Dir()),
        std::string::npos)
        << second.Seen();
  }
  first.Type("wav /tmp/first.wav\n");
  EXPECT_TRUE(first.ReadUntil("wav: /tmp/first.wav")) << first.Seen() << "the first bench stopped answering";
  first.Type("quit\n");
  EXPECT_EQ(first.ExitStatus(), 0) << first.Seen() << Errors();

  ASSERT_EQ(::chmod(home.Dir().c_str(), 0777), 0);
  Bench unsafe({"--console"}, home.Dir() + "/errors.txt");
  EXPECT_EQ(unsafe.ExitStatus(), kStartRefused) << unsafe.Seen();
  EXPECT_NE(
      unsafe.Seen().find("The bench does not keep its files in " + home.Dir() + ": other users can write into it"),
      std::string::npos)
      << unsafe.Seen();
  EXPECT_NE(Registry().find("\"WavFile\"=\"/tmp/first.wav\""), std::string::npos) << "the refused one saved over it";
}

#ifdef TELMORA_WITH_QT
TEST_F(Termination, SigtermClosesTheWindowAndSavesTheSettings) {
  Bench bench({}, home.Dir() + "/errors.txt");  // the test environment names the offscreen platform
  ASSERT_TRUE(WaitForFile(home.Dir(), "run") && WaitForFile(home.Dir() + "/run", "line.sock")) << Errors();
  bench.Signal(SIGTERM);
  EXPECT_EQ(bench.ExitStatus(), 128 + SIGTERM) << Errors();
  EXPECT_NE(Registry().find("\"MaxRecordSecs\"=dword:0000012c"), std::string::npos) << Registry();
}
#endif

// A bench killed outright (no close, no flush of its own) still has every
// call that had ended on disk. `history` answers only once what it lists
// is on the disk, so its line is the moment after which a kill may come.
TEST_F(Termination, AKilledBenchKeepsTheCallsThatHadEnded) {
  Bench bench({"--console"}, home.Dir() + "/errors.txt");
  ASSERT_TRUE(bench.ReadUntil("type 'help'")) << bench.Seen() << Errors();
  bench.Type("open 0\n");
  ASSERT_TRUE(bench.ReadUntil("Line opened: device 0 (")) << bench.Seen() << Errors();
  bench.Type("call 5551234\n");
  ASSERT_TRUE(bench.ReadUntil("LINECALLSTATE_DIALING]")) << bench.Seen() << Errors();
  bench.Type("hangup\n");
  ASSERT_TRUE(bench.ReadUntil("LINECALLSTATE_IDLE]")) << bench.Seen() << Errors();
  bench.Type("history 1\n");
  ASSERT_TRUE(bench.ReadUntil("dialled 5551234")) << bench.Seen() << Errors();
  bench.Signal(SIGKILL);
  EXPECT_EQ(bench.ExitStatus(), -1) << "killed, not exited";

  history::CallStore store(home.Dir() + "/data/calls.sqlite");
  const std::vector<history::CallRecord> calls = store.Last(5);
  ASSERT_EQ(calls.size(), 1u) << bench.Seen();
  EXPECT_EQ(calls[0].direction, history::Direction::Outgoing);
  EXPECT_EQ(calls[0].dialled, "5551234");
  EXPECT_EQ(calls[0].lineDevice, 0u);
  EXPECT_NE(calls[0].endedAt, 0);
  EXPECT_GE(calls[0].endedAt, calls[0].startedAt);
}

}  // namespace
