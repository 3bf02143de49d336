// Calls the operator places on a SIP line from the console, with SIPp as the
// far end: SIP addresses are dialled as typed, a call still ringing is
// abandoned by hangup (the far end sees it cancelled), and a call the far
// end turns away busy is dropped and leaves the line free for the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/call_sounds.h"
#include "app/tests/console_session.h"
#include "app/tests/readme_script.h"
#include "app/tests/report_cases.h"
#include "audio/g711.h"
#include "platform/testing/test_home.h"
#include "telephony/service_control.h"
#include "telephony/sim/wave_file.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using console_test::ConsoleSession;

const std::string kEvent = "TAPI Detected an event: [";

class ConsoleSipOutgoing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!siptest::HaveSipp()) GTEST_SKIP() << "sipp is not installed";
    farPort_ = siptest::FreePort();
    siptest::SipDevice device;
    // A bare number goes to the host of the address of record: SIPp.
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
    device.localPort = 0;
    auto provider = std::make_unique<siptest::SipProvider>(std::vector<siptest::SipDevice>{device});
    auto* sip = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    ASSERT_NE(sip->LocalPort(0), 0) << sip->DownReason(0);
  }
  void TearDown() override { telephony::ResetService(); }

  // Places a call SIPp rings for and expects cancelled, and hangs it up
  // during ring-back; the line is idle afterwards.
  void AbandonWhileRinging(const std::string& address) {
    SCOPED_TRACE(address);
    siptest::Sipp far("uas_cancelled.xml", siptest::Sipp::Serve{farPort_});
    session_.Type("call " + address);
    ASSERT_TRUE(session_.Out().Next(kEvent + "LINECALLSTATE_RINGBACK]"));
    session_.Type("hangup");
    ASSERT_TRUE(session_.Out().Next(kEvent + "LINECALLSTATE_IDLE]"));
    EXPECT_EQ(far.Finish(), 0) << far.Output();
  }

  std::string Port() const { return std::to_string(farPort_); }

  TTestHome home_;
  ConsoleSession session_;
  int farPort_ = 0;
};

TEST_F(ConsoleSipOutgoing, SipAddressesAreDialledAndARingingCallIsCancelledByHangup) {
  const std::string text = session_.Run([&] {
    session_.Open(false);
    for (const std::string& address :
         {"sip:far@127.0.0.1:" + Port(), "1002@127.0.0.1:" + Port(), std::string("5551234")}) {
      AbandonWhileRinging(address);
      if (HasFatalFailure()) return;
    }
  });
  EXPECT_EQ(text.find("MakeACall failed"), std::string::npos) << text;
}

TEST_F(ConsoleSipOutgoing, ABusyCallIsDroppedAndTheLineCallsAgain) {
  siptest::ScenarioWithCode busy("uas_refuses.xml", 486);
  const std::string text = session_.Run([&] {
    session_.Open(false);
    {
      siptest::Sipp far(busy.Path(), siptest::Sipp::Serve{farPort_});
      session_.Type("call 5551234");
      ASSERT_TRUE(session_.Out().Next(kEvent + "LINECALLSTATE_BUSY] Param1: [LINEBUSYMODE_STATION]"));
      EXPECT_EQ(far.Finish(), 0) << far.Output();
      // Busy stays until the operator drops it, as a busy signal would.
      session_.Type("hangup");
      ASSERT_TRUE(session_.Out().Next(kEvent + "LINECALLSTATE_IDLE]"));
    }
    AbandonWhileRinging("5551234");
  });
  EXPECT_EQ(text.find("MakeACall failed"), std::string::npos) << text;
}

// The README's SIP digits script, taken from the README so the two cannot
// drift apart, against SIPp answering with telephone events: the keys go
// out, the far end's * is gathered, and the script ends with status 0.
TEST_F(ConsoleSipOutgoing, TheReadmeDigitsScriptGathersTheFarEndsKey) {
  std::string script = readme_test::ReadmeExample("### Digits on a SIP line");
  const std::string far = "127.0.0.1:5080";
  const std::size_t at = script.find(far);
  ASSERT_NE(at, std::string::npos) << script;
  script.replace(at, far.size(), "127.0.0.1:" + Port());

  siptest::Sipp sipp("uas_presses_star_later.xml", siptest::Sipp::Serve{farPort_});
  const auto [status, out] = readme_test::RunWithWindow(script);

  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Digits sent: 12#\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Digit heard: * (RFC 4733)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Digits gathered: * (all digits asked for)\n"), std::string::npos) << out;
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
}

// The README's checked SIP call as printed, against two SIPp far ends: one
// answers, stays silent while the greeting plays and says the reply; the
// other echoes for the loop test. The recording's check and the loop test
// pass, and the report has a case per step, none failed.
TEST_F(ConsoleSipOutgoing, TheReadmeCheckedCallPassesItsRecordingCheckAndLoopTest) {
  // What the far end heard is not there to check, as the README says.
  const auto heard = readme_test::RunWithWindow("open 0\ncheck heard greeting.wav\n");
  EXPECT_EQ(heard.status, 1) << heard.out;
  EXPECT_NE(heard.out.find("Check heard: failed: device 0 is not a simulated line; the far end's ear is known on a "
                           "simulated line only\n"),
            std::string::npos)
      << heard.out;

  std::string script = readme_test::ReadmeExample("### The same checks on a SIP line");
  const std::string folder = home_.Dir() + "/checked";
  const int echoPort = siptest::FreePort();
  const std::vector<std::pair<std::string, std::string>> own = {
      {"127.0.0.1:5080", "127.0.0.1:" + Port()},
      {"127.0.0.1:5090", "127.0.0.1:" + std::to_string(echoPort)},
      {"/tmp/checked", folder}};
  for (const auto& [printed, mine] : own) ASSERT_NE(script.find(printed), std::string::npos) << script;
  script = readme_test::ReplacedAtOnce(script, own);
  std::filesystem::create_directory(folder);
  const std::vector<std::int16_t> reply = call_sounds::Reply();
  telephony::sim::WriteWaveFile(folder + "/greeting.wav", call_sounds::Greeting());
  telephony::sim::WriteWaveFile(folder + "/reply.wav", reply);
  // The far end's silence while it listens to the greeting, then its reply.
  std::vector<std::int16_t> spoken(4500 * 8, 0);
  spoken.insert(spoken.end(), reply.begin(), reply.end());
  std::vector<std::uint8_t> mulaw;
  audio::EncodeG711(audio::G711Law::Mulaw, spoken, mulaw);
  std::ofstream(siptest::Sipp::FolderFor(siptest::Sipp::Serve{farPort_}) / "reply.ul", std::ios::binary)
      .write(reinterpret_cast<const char*>(mulaw.data()), static_cast<std::streamsize>(mulaw.size()));

  siptest::Sipp says("uas_says.xml", siptest::Sipp::Serve{farPort_});
  // Its call comes after the other's, and the 20 s the fixture gives SIPp
  // count from its start: this one is given longer.
  siptest::Sipp echo("uas_echo.xml", siptest::Sipp::Serve{echoPort}, {"-rtp_echo", "-timeout", "60s"});
  const std::string report = home_.Dir() + "/report.xml";
  const auto [status, out] =
      readme_test::RunWithWindow(script, {.report = report, .reportName = "checked-sip-call.tmscript"});

  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Check recording: passed: "), std::string::npos) << out;
  EXPECT_NE(out.find("Loop test: round trip "), std::string::npos) << out;
  const std::vector<std::string> steps = report_test::ReportedSteps(script);
  const std::vector<report_test::ReportCase> cases = report_test::ReportCases(report);
  ASSERT_EQ(cases.size(), steps.size()) << out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(report_test::XmlText(cases[i].step), steps[i]);
    EXPECT_FALSE(cases[i].failed) << cases[i].element;
  }
  EXPECT_EQ(says.Finish(), 0) << says.Output();
  EXPECT_EQ(echo.Finish(), 0) << echo.Output();
}

}  // namespace
