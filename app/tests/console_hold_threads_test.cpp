// Hold, a second call and transfer as the operator works them on the
// console against the simulated line: the commands pick the call they act
// on, say why when there is none, and a held call becomes the current one
// again once the other call ends.
#include <gtest/gtest.h>

#include <string>

#include "app/tests/console_session.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/sim_control.h"

namespace {

using telephony::sim::Control;

// The fixed start of each call-state event line; the state name follows it.
const std::string kEvent = "TAPI Detected an event: [";

class ConsoleHold : public ::testing::Test {
 protected:
  void SetUp() override {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    // With a manual clock, simulated time moves only when Elapse advances it, so each step of a
    // call happens when the test chooses.
    config.manualClock = true;
    config.controlSocket = false;
    Control::Install(config);
    Control::WaitIdle();
  }
  void TearDown() override { Control::Reset(); }

  // Advances the clock, then waits until the simulator has done all the work that the new time set
  // off; a failed wait ends only Elapse, not its caller.
  static void Elapse(double ms) {
    Control::Advance(ms);
    ASSERT_TRUE(Control::WaitIdle());
  }
  // An incoming call from `name`, answered.
  void Answered(const std::string& name, const std::string& number) {
    Control::Ring(0, name, number);
    ASSERT_TRUE(Control::WaitIdle());
    ASSERT_TRUE(session.Out().Next(kEvent + "LINECALLSTATE_OFFERING]"));
    // The caller ID is printed only after 1500 ms of simulated time; answering then connects after
    // another 200 ms.
    Elapse(1500);
    ASSERT_TRUE(session.Out().Next("TAPI Detected CallerID event: Name: " + name));
    session.Type("answer");
    ASSERT_TRUE(session.Out().Next("Call Answered for hCall Handle: "));
    Elapse(200);
    ASSERT_TRUE(session.Out().Next("TAPI component called CallConnected Event."));
  }

  TTestHome home_;
  console_test::ConsoleSession session;
};

TEST_F(ConsoleHold, ASecondCallWhileTheFirstIsHeldThenBackToTheFirst) {
  const std::string text = session.Run([&] {
    auto& out = session.Out();
    session.Open(true);
    Answered("Ann", "5551234");
    session.Type("unhold");
    // With nothing on hold, `unhold` is refused with its reason and nothing is sent to the line.
    ASSERT_TRUE(out.Next("unhold: there is no held call on the line"));
    session.Type("hold");
    ASSERT_TRUE(out.Next("Hold requested for hCall Handle: "));
    Elapse(200);
    ASSERT_TRUE(out.Next("TAPI component called CallHold Event: the call is on hold."));
    ASSERT_TRUE(out.Next(kEvent + "LINECALLSTATE_ONHOLD]"));

    Answered("Bob", "5550000");
    session.Type("calls");
    ASSERT_TRUE(out.Next("  "));
    // The "* " row of the current call may come before or after the other rows, so the test looks
    // ahead for it and then goes back to the mark, so that later waits search from there again.
    const std::size_t mark = out.Mark();
    ASSERT_TRUE(out.Next("* "));
    out.BackTo(mark);
    // Settle makes sure the `calls` listing has finished before `hangup` is typed.
    session.Settle();

    session.Type("hangup");
    session.Settle();
    // Disconnecting takes two clock steps, 100 ms and then 50 ms, each run until the simulator is
    // idle.
    Elapse(100);
    Elapse(50);
    ASSERT_TRUE(out.Next("TAPI component called CallDisconnected Event."));
    session.Type("unhold");
    ASSERT_TRUE(out.Next("Unhold requested for hCall Handle: "));
    Elapse(200);
    ASSERT_TRUE(out.Next("TAPI component called CallHold Event: the call is back from hold."));

    session.Type("transfer");
    ASSERT_TRUE(out.Next("transfer: give the address"));
    // A SIP address is refused by BlindTransferCall with LINEERR_INVALADDRESS, and the call stays
    // as it was.
    session.Type("transfer sip:carol@example.org");
    ASSERT_TRUE(out.Next("Error: TmkTAPI::BlindTransferCall failed: LINEERR_INVALADDRESS"));
    session.Type("transfer 5559876");
    ASSERT_TRUE(out.Next("Transfer to 5559876 requested for hCall Handle: "));
    Elapse(200);
    Elapse(50);
    ASSERT_TRUE(out.Next(kEvent + "LINECALLSTATE_DISCONNECTED] Param1: [LINEDISCONNECTMODE_NORMAL]"));
    ASSERT_TRUE(out.Next("TAPI component called CallDisconnected Event."));
    session.Type("calls");
    ASSERT_TRUE(out.Next("calls: none"));
  });
  // Ann's call connected once although it came back from hold.
  std::size_t connects = 0;
  // Counts every "CallConnected Event." line; there is one for Ann and one for Bob, because Ann's
  // return from hold gives no second connect.
  for (std::size_t at = text.find("CallConnected Event."); at != std::string::npos;
       at = text.find("CallConnected Event.", at + 1))
    ++connects;
  EXPECT_EQ(connects, 2u) << "one for each call";
  // The first and last matches are at the same place only when the text appears exactly once.
  EXPECT_EQ(text.find("LINEERR_INVALADDRESS"), text.rfind("LINEERR_INVALADDRESS")) << "a refusal is shown once";
  // The calls list: Ann held, Bob current.
  EXPECT_NE(text.find(" on hold Ann 5551234\n"), std::string::npos);
  EXPECT_NE(text.find("* "), std::string::npos);
  EXPECT_NE(text.find(" connected Bob 5550000\n"), std::string::npos);
}

}  // namespace
