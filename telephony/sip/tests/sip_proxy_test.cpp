// SIP lines behind a real registrar and proxy (Kamailio): registration with
// digest authentication, and the calls the proxy routes to and from them.
#include "telephony/sip/tests/kamailio_peer.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

class SipProxy : public SipCall {
 protected:
  void Configure(SipDevice& device) override {
    if (!HaveKamailio()) return;
    proxy_ = std::make_unique<Kamailio>(ProxySettings());
    if (!proxy_->Ready()) return;
    device.registrar = proxy_->Uri();
    device.password = "s3cret-pw";
  }
  // The proxy's settings for the test; "bench" may register.
  virtual ProxySetup ProxySettings() {
    ProxySetup setup;
    setup.users = {{"bench", "s3cret-pw"}};
    return setup;
  }
  void SetUp() override {
    if (!HaveKamailio()) GTEST_SKIP() << kKamailio << " is not installed";
    testing::internal::CaptureStderr();
    capturing_ = true;
    SipCall::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(proxy_ && proxy_->Ready()) << (proxy_ ? proxy_->Log() : "");
    ASSERT_EQ(
        lineSetStatusMessages(a_.line, LINEDEVSTATE_RINGING | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE, 0),
        0);
  }
  void TearDown() override {
    SipCall::TearDown();
    if (capturing_) {
      log_ = testing::internal::GetCapturedStderr();
      EXPECT_EQ(log_.find("s3cret-pw"), std::string::npos) << log_;
    }
    if (HasFailure() && proxy_) std::cerr << "--- kamailio ---\n" << proxy_->Log() << log_;
    proxy_.reset();
  }
  bool WaitDeviceState(DWORD state, DWORD boundMs = 10000) {
    return WaitFor([state](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == state; },
                   boundMs);
  }

  std::unique_ptr<Kamailio> proxy_;
  bool capturing_ = false;
  std::string log_;
};

TEST_F(SipProxy, LineRegistersThroughTheChallengeAndIsInService) {
  ASSERT_TRUE(WaitDeviceState(LINEDEVSTATE_INSERVICE));
  const std::string log = proxy_->Log();
  EXPECT_NE(log.find("challenged REGISTER of sip:bench@"), std::string::npos) << log;
  EXPECT_NE(log.find("authenticated REGISTER of bench"), std::string::npos) << log;
}

}  // namespace
