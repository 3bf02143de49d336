// The console's event log of a call on a SIP line, called by SIPp, reads
// line for line as the log of the same call on the simulated line: an
// operator (or a script reading the log) cannot tell the two apart except by
// handles and request numbers.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/history/call_store.h"
#include "app/tests/console_session.h"
#include "platform/testing/test_home.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using console_test::ConsoleOutput;
using console_test::ConsoleSession;
using telephony::sim::Control;

const std::string kEvent = "TAPI Detected an event: [";
// The last line of a call: its address has no call any more.
const std::string kLineFree = kEvent + "LINE_ADDRESSSTATE] Param1: [0] Param2: [4]";

// The log from the call's arrival on, without the console's own replies,
// and with the numbers that differ from run to run (call handles, request
// numbers) blanked.
std::vector<std::string> CallLog(const std::string& text) {
  static const std::regex varying(
      R"((hCall Handle: |\[LINE_APPNEWCALL\] Param1: \[\d+\] Param2: \[|\[LINE_REPLY\] Param1: \[)-?\d+)");
  std::vector<std::string> lines;
  std::istringstream in(text);
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    started = started || line.find("[LINE_APPNEWCALL]") != std::string::npos;
    if (!started || line.rfind("wav: ", 0) == 0) continue;
    lines.push_back(std::regex_replace(line, varying, "$1#"));
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "  " + line + "\n";
  return text;
}

// What happens to the call after its caller ID has arrived.
enum class Ending { AnsweredThenCallerHangsUp, CallerGivesUpRinging, OperatorTurnsItAway };

struct Case {
  const char* label;
  Ending ending;
  const char* scenario;  // SIPp plays the caller on the SIP line
  const char* name;      // the caller the scenario sends
  const char* number;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

const Case kCases[] = {
    {"answered then hung up by the caller", Ending::AnsweredThenCallerHangsUp, "uac_answered.xml", "Alice Example",
     "5551234"},
    {"caller gives up while it rings", Ending::CallerGivesUpRinging, "uac_cancelled.xml", "Bob", "5550000"},
    {"operator turns it away", Ending::OperatorTurnsItAway, "uac_refused.xml", "Alice Example", "5551234"},
};

// The far end of a session: the simulated line moved by hand, or SIPp,
// which plays its part of the call on its own.
class FarEnd {
 public:
  virtual ~FarEnd() = default;
  virtual void Call(const Case& c) = 0;
  // Lets the line's time run to where the named step has happened.
  virtual void UntilCallerId() {}
  virtual void UntilConnected() {}
  virtual void HangUp() {}
  virtual void UntilDropped() {}
};

class SimulatedFarEnd : public FarEnd {
 public:
  void Call(const Case& c) override {
    Control::Ring(0, c.name, c.number);
    ASSERT_TRUE(Control::WaitIdle());
  }
  void UntilCallerId() override { Elapse(1500); }
  void UntilConnected() override { Elapse(200); }
  void HangUp() override {
    Control::HangUp(0);
    Elapse(50);
  }
  void UntilDropped() override { Elapse(100); }

 private:
  static void Elapse(double ms) {
    Control::Advance(ms);
    ASSERT_TRUE(Control::WaitIdle());
  }
};

class SippFarEnd : public FarEnd {
 public:
  explicit SippFarEnd(int port) : port_(port) {}
  void Call(const Case& c) override { sipp_ = std::make_unique<siptest::Sipp>(c.scenario, port_); }
  // SIPp's exit status once its call is over and its output, for a report.
  std::pair<int, std::string> Finish() {
    if (!sipp_) return {-1, "SIPp was not started"};
    const int status = sipp_->Finish();
    return {status, sipp_->Output()};
  }

 private:
  int port_;
  std::unique_ptr<siptest::Sipp> sipp_;
};

class ConsoleSip : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!siptest::HaveSipp()) GTEST_SKIP() << "sipp is not installed";
  }
  void TearDown() override { telephony::ResetService(); }

  // The operator's side of the session, the same against either far end.
  void Session(FarEnd& far) {
    const Case& c = GetParam();
    far.Call(c);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Out().Next(kEvent + "LINECALLSTATE_OFFERING]"));
    ASSERT_TRUE(Out().Next("Detected RING event via TAPI, RINGS: 1"));
    far.UntilCallerId();
    ASSERT_TRUE(Out().Next(CallerIdLine()));
    switch (c.ending) {
      case Ending::AnsweredThenCallerHangsUp:
        session_.Type("answer");
        ASSERT_TRUE(Out().Next("Call Answered for hCall Handle: "));
        far.UntilConnected();
        ASSERT_TRUE(Out().Next("TAPI component called CallConnected Event."));
        far.HangUp();
        break;
      case Ending::CallerGivesUpRinging:
        far.HangUp();
        break;
      case Ending::OperatorTurnsItAway: {
        session_.Type("hangup");
        // The drop is under way once the command has run. On a SIP line it
        // may even be over before the settling line is printed, so the
        // events are looked for from before that line.
        const std::size_t mark = Out().Mark();
        session_.Settle();
        far.UntilDropped();
        Out().BackTo(mark);
        break;
      }
    }
    ASSERT_TRUE(Out().Next(kEvent + "LINECALLSTATE_IDLE]"));
    ASSERT_TRUE(Out().Next(kLineFree));
    session_.Settle();
  }

  std::string OnSimulatedLine() {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.manualClock = true;
    config.controlSocket = false;
    Control::Install(config);
    Control::WaitIdle();
    SimulatedFarEnd far;
    const std::string text = session_.Run([&] {
      session_.Open(true);
      if (!HasFatalFailure()) Session(far);
    });
    Control::Reset();
    return text;
  }

  // The SIP line is the only device, so opening it asks for no choice.
  std::string OnSipLine() {
    siptest::SipDevice device;
    device.aor = "sip:bench@127.0.0.1";
    device.localPort = 0;
    // Long enough that the line rings once before the session goes on,
    // however slow the machine, as the simulated line does.
    device.ringIntervalMs = 60000;
    auto provider = std::make_unique<siptest::SipProvider>(std::vector<siptest::SipDevice>{device});
    auto* sip = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    const int port = sip->LocalPort(0);
    if (!port) {
      ADD_FAILURE() << sip->DownReason(0);
      return {};
    }
    SippFarEnd far(port);
    const std::string text = session_.Run([&] {
      session_.Open(false);
      if (!HasFatalFailure()) Session(far);
    });
    const auto [status, output] = far.Finish();
    EXPECT_EQ(status, 0) << output;
    telephony::ResetService();
    return text;
  }

  std::string CallerIdLine() const {
    return std::string("TAPI Detected CallerID event: Name: ") + GetParam().name + " Phone: " + GetParam().number +
           " Call Type: 0";
  }
  ConsoleOutput& Out() { return session_.Out(); }

  TTestHome home_;
  ConsoleSession session_;
};

TEST_P(ConsoleSip, LogsTheCallAsTheSimulatedLineDoes) {
  const std::string sim = OnSimulatedLine();
  ASSERT_FALSE(HasFailure()) << "the session on the simulated line did not go through";
  const std::string sip = OnSipLine();
  ASSERT_FALSE(HasFailure()) << "the session on the SIP line did not go through";

  const auto expected = CallLog(sim);
  const auto seen = CallLog(sip);
  // Landmarks, so two logs cut short the same way cannot agree.
  for (const std::string& landmark :
       {kEvent + "LINECALLSTATE_OFFERING] Param1: [LINEOFFERINGMODE_ACTIVE]", CallerIdLine(), kLineFree}) {
    EXPECT_NE(sim.find(landmark), std::string::npos) << "simulated line:\n" << sim;
  }
  EXPECT_EQ(seen, expected) << "simulated line:\n" << Joined(expected) << "SIP line:\n" << Joined(seen);

  // Both calls are in the history alike, the SIP one newest.
  history::CallStore store(history::CallStore::DefaultPath());
  const std::vector<history::CallRecord> calls = store.Last(3);
  ASSERT_EQ(calls.size(), 2u);
  for (const history::CallRecord& call : calls) {
    EXPECT_EQ(call.direction, history::Direction::Incoming);
    EXPECT_EQ(call.farNumber, GetParam().number);
    EXPECT_EQ(call.farName, GetParam().name);
    EXPECT_NE(call.endedAt, 0);
  }
  EXPECT_EQ(calls[0].finalState, calls[1].finalState);
  EXPECT_EQ(calls[0].disconnectMode, calls[1].disconnectMode);
  EXPECT_EQ(calls[0].connectedAt != 0, calls[1].connectedAt != 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, ConsoleSip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* p = info.param.label; *p; ++p) {
                             if (*p == ' ') {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                             upper = false;
                           }
                           return name;
                         });

}  // namespace
