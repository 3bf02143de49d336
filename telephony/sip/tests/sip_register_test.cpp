// A SIP line registering its account, with SIPp as the registrar. The line
// sends its first REGISTER as it starts; SIPp starts after the line is open
// and its status messages are asked for, and takes the retransmission.
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

class SipRegister : public SipCall {
 protected:
  void Configure(SipDevice& device) override {
    registrarPort_ = FreePort();
    device.registrar = "sip:127.0.0.1:" + std::to_string(registrarPort_);
    device.password = "s3cret-pw";
  }
  void SetUp() override {
    testing::internal::CaptureStderr();
    capturing_ = true;
    SipCall::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(
        lineSetStatusMessages(a_.line, LINEDEVSTATE_RINGING | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE, 0),
        0);
  }
  void TearDown() override {
    SipCall::TearDown();
    if (capturing_) {
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(log.find("s3cret-pw"), std::string::npos) << log;
    }
  }
  bool WaitDeviceState(DWORD state) {
    return WaitFor([state](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == state; });
  }

  int registrarPort_ = 0;
  bool capturing_ = false;
};

// The registrar's scenario checks the digest answer, that the password is
// never sent, the refresh of a two-second binding and the unregister.
TEST_F(SipRegister, ChallengedRegistrationPutsTheLineInServiceAndStopUnregisters) {
  Sipp registrar("uas_register.xml", Sipp::Serve{registrarPort_});
  ASSERT_TRUE(WaitDeviceState(LINEDEVSTATE_INSERVICE)) << registrar.Output();
  // Refreshes change nothing the line needs to hear of.
  EXPECT_FALSE(WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE; }, 2500));
  lineShutdown(a_.app);
  a_.app = 0;
  telephony::ResetService();
  EXPECT_EQ(registrar.Finish(), 0) << registrar.Output();
}

TEST_F(SipRegister, BindingLostAtItsRenewalTakesTheLineOutOfService) {
  Sipp registrar("uas_register_lost.xml", Sipp::Serve{registrarPort_});
  ASSERT_TRUE(WaitDeviceState(LINEDEVSTATE_INSERVICE)) << registrar.Output();
  ASSERT_TRUE(WaitDeviceState(LINEDEVSTATE_OUTOFSERVICE)) << registrar.Output();
  EXPECT_EQ(registrar.Finish(), 0) << registrar.Output();
}

TEST_F(SipRegister, RefusedRegistrationTakesTheLineOutOfServiceButDirectCallsStillRing) {
  Sipp registrar("uas_register_refused.xml", Sipp::Serve{registrarPort_});
  ASSERT_TRUE(WaitDeviceState(LINEDEVSTATE_OUTOFSERVICE)) << registrar.Output();
  EXPECT_EQ(registrar.Finish(), 0) << registrar.Output();
  EXPECT_EQ(Count(LINE_LINEDEVSTATE, LINEDEVSTATE_INSERVICE), 0);

  Sipp caller("uac_cancelled.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << caller.Output();
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(caller.Finish(), 0) << caller.Output();
}

}  // namespace
