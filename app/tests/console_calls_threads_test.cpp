// Calls as the operator makes them on the console: commands typed into the
// face's input while the far end rings and answers, checked by what the
// face prints. A driver thread types and plays the far end; the main thread
// runs the face, as the program does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "app/tests/console_session.h"
#include "platform/testing/test_home.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

namespace {

using telephony::sim::Control;

using console_test::ConsoleOutput;

class ConsoleCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.manualClock = true;
    config.controlSocket = false;
    Control::Install(config);
    Control::WaitIdle();
  }
  void TearDown() override { Control::Reset(); }

  // Runs the face on this thread over typed input while `script` types and
  // plays the far end on another; the input ends when the script does.
  void Run(const std::function<void()>& script, const std::function<void(TForm1&)>& prepare = {}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    input_ = ends[1];
    __gnu_cxx::stdio_filebuf<char> buffer(ends[0], std::ios::in);
    std::istream input(&buffer);
    std::thread driver([&] {
      script();
      Type("quit");
      ::close(input_);
    });
    RunConsoleFace(input, [&] {
      auto form = std::make_unique<TForm1>(nullptr);
      if (prepare) prepare(*form);
      return form;
    });
    driver.join();
    out_.Restore();
    if (HasFailure()) std::fprintf(stderr, "The console showed:\n%s", out_.Text().c_str());
  }

  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Commands run in the order typed, so once `wav` answers, everything
  // typed before it has run.
  void Settle() {
    Type("wav");
    ASSERT_TRUE(out_.Next("wav: "));
  }
  static void Elapse(double ms) {
    Control::Advance(ms);
    ASSERT_TRUE(Control::WaitIdle());
  }

  TTestHome home_;
  ConsoleOutput out_;
  int input_ = -1;
};

const std::string kEvent = "TAPI Detected an event: [";

TEST_F(ConsoleCalls, IncomingAnsweredAndHungUpThenOutgoingPlacedAndDropped) {
  Run([&] {
    Type("open");
    ASSERT_TRUE(out_.Next("Select a TAPI Device to use:"));
    Type("0");
    Settle();

    Control::Ring(0, "Ann", "5551234");
    ASSERT_TRUE(Control::WaitIdle());
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_OFFERING]"));
    ASSERT_TRUE(out_.Next("Detected RING event via TAPI, RINGS: 1"));
    Elapse(1500);
    ASSERT_TRUE(out_.Next("TAPI Detected CallerID event: Name: Ann Phone: 5551234 Call Type: 0"));
    Type("answer");
    ASSERT_TRUE(out_.Next("Call Answered for hCall Handle: "));
    Elapse(200);
    ASSERT_TRUE(out_.Next("TAPI component called CallConnected Event."));
    Control::HangUp(0);
    Elapse(50);
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_DISCONNECTED] Param1: [LINEDISCONNECTMODE_NORMAL]"));
    ASSERT_TRUE(out_.Next("TAPI component called CallDisconnected Event."));
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_IDLE]"));

    Type("call");
    ASSERT_TRUE(out_.Next("Enter Phone # to call - Phone #: []"));
    Type("5551234");
    Settle();
    Elapse(50);
    ASSERT_TRUE(out_.Next(kEvent + "LINE_REPLY]"));
    Elapse(300);
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_DIALING]"));
    Elapse(1200 + 500);
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_RINGBACK]"));
    Elapse(8000);
    ASSERT_TRUE(out_.Next("TAPI component called CallConnected Event."));
    Type("hangup");
    Settle();
    Elapse(100);
    Elapse(50);
    ASSERT_TRUE(out_.Next("TAPI component called CallDisconnected Event."));
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_IDLE]"));
    std::size_t handles = 0;
    for (const auto& call : telephony::Snapshot().calls) handles += call.handles.size();
    EXPECT_EQ(handles, 0u);
  });
  EXPECT_EQ(out_.Text().find("***"), std::string::npos) << "no box was shown";
}

// A call nobody answers can be given up while it rings; a call the line
// refuses at once (no line, an address it cannot dial, a line that has a
// call) says why in one log line each.
TEST_F(ConsoleCalls, ARefusedCallSaysWhyAndARingingOneIsAbandoned) {
  const std::string refused = "Error: TmkTAPI::MakeACall failed: ";
  Run([&] {
    Type("call 5551234");
    ASSERT_TRUE(out_.Next(refused + "LINEERR_INVALLINEHANDLE"));
    Type("open");
    ASSERT_TRUE(out_.Next("Select a TAPI Device to use:"));
    Type("0");
    Settle();
    Type("call sip:alice@127.0.0.1:5080");
    ASSERT_TRUE(out_.Next(refused + "LINEERR_INVALADDRESS"));

    Type("call 5559999");
    Settle();
    Elapse(50);
    ASSERT_TRUE(out_.Next(kEvent + "LINE_REPLY]"));
    Elapse(300 + 1200 + 500);
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_RINGBACK]"));
    Type("call 5551234");
    ASSERT_TRUE(out_.Next(refused + "LINEERR_CALLUNAVAIL"));
    Type("hangup");
    Settle();
    Elapse(100);
    Elapse(50);
    ASSERT_TRUE(out_.Next("TAPI component called CallDisconnected Event."));
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_IDLE]"));
    std::size_t handles = 0;
    for (const auto& call : telephony::Snapshot().calls) handles += call.handles.size();
    EXPECT_EQ(handles, 0u);
  });
  const std::string text = out_.Text();
  std::size_t lines = 0;
  for (std::size_t at = text.find("MakeACall failed"); at != std::string::npos;
       at = text.find("MakeACall failed", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u) << "one line per refusal";
}

// The legacy voice modem refuses a voice owner: the trace shows the open
// loop going round three times, and the line ends up watched as monitor,
// which still hears the calls.
TEST_F(ConsoleCalls, TheLegacyModemOpensAsMonitorOnItsThirdTry) {
  const std::string trace = home_.Dir() + "/trace.log";
  Run(
      [&] {
        Type("open");
        ASSERT_TRUE(out_.Next("Select a TAPI Device to use:"));
        Type("1");
        Settle();
        Control::Ring(1, "Bob", "5550001");
        ASSERT_TRUE(Control::WaitIdle());
        ASSERT_TRUE(out_.Next("Detected RING event via TAPI, RINGS: 1"));
        Control::HangUp(1);
        Elapse(50);
        ASSERT_TRUE(out_.Next("TAPI component called CallDisconnected Event."));
      },
      [&](TForm1& form) { form.mkTAPI->SetDebugLogFile(trace.c_str()); });

  std::ifstream file(trace);
  std::stringstream text;
  text << file.rdbuf();
  const std::string log = text.str();
  const std::string loop = "In [TmkTAPI::OpenDevice] top of infamous lineOpen loop iteration #: ";
  std::size_t at = 0;
  for (const char* iteration : {"1 iMediaRetries: 0", "2 iMediaRetries: 1", "3 iMediaRetries: 2"}) {
    at = log.find(loop + iteration, at);
    ASSERT_NE(at, std::string::npos) << iteration << " in:\n" << log;
  }
  EXPECT_EQ(log.find(loop + "4"), std::string::npos);
  EXPECT_NE(log.find("Privileges: 4 Media Modes: 16"), std::string::npos) << log;
  EXPECT_NE(log.find("lineOpen returned: 0 using TAPI version: 2.0 TAPI device id: 1 Privileges: 2 Media Modes: 12"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("END of [TmkTAPI::OpenDevice] returning: 1"), std::string::npos);
}

// A caller's name is the far end's to choose. It cannot break the log into
// a line of its own making, and an `event` waits for what the component
// reported, which no name can fake.
TEST_F(ConsoleCalls, ACallerNamedLikeAnEventForgesNoLineAndNoEvent) {
  const std::string forged = kEvent + "LINECALLSTATE_CONNECTED] Param1: [256] Text: [fake]";
  Run([&] {
    Type("open");
    ASSERT_TRUE(out_.Next("Select a TAPI Device to use:"));
    Type("0");
    Settle();
    Control::Ring(0, "LINECALLSTATE_CONNECTED\n" + forged, "555\r1");
    ASSERT_TRUE(Control::WaitIdle());
    Elapse(1500);
    ASSERT_TRUE(out_.Next("TAPI Detected CallerID event: Name: LINECALLSTATE_CONNECTED?" + forged +
                          " Phone: 555?1 Call Type: 0"));
    Type("event LINECALLSTATE_CONNECTED 0");
    ASSERT_TRUE(out_.Next("event: timed out after 0 s waiting for event LINECALLSTATE_CONNECTED"));
    Type("answer");
    ASSERT_TRUE(out_.Next("Call Answered for hCall Handle: "));
    Elapse(200);
    ASSERT_TRUE(out_.Next(kEvent + "LINECALLSTATE_CONNECTED]"));
    Type("event OnCallConnectedEvent 0");
    Type("event LINECALLSTATE_CONNECTED 0");
    Type("event OnCallerIDEvent 0");
    Settle();
  });
  const std::string text = out_.Text();
  EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
  EXPECT_EQ(text.find("waiting for event OnCallConnectedEvent"), std::string::npos) << text;
  EXPECT_EQ(text.find("timed out after 0 s waiting for event LINECALLSTATE_CONNECTED"),
            text.rfind("timed out after 0 s waiting for event LINECALLSTATE_CONNECTED"))
      << "only the wait before the answer timed out";
  EXPECT_NE(text.find("timed out after 0 s waiting for event OnCallerIDEvent"), std::string::npos)
      << "the caller's line is behind the waits that took later lines";
}

}  // namespace
