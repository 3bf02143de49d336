// Calls from a scripted SIP peer (SIPp) to a SIP line on the loopback
// address, watched through the line API as any application sees them.
#include "telephony/sip/tests/sip_fixture.h"

#include "telephony/device_file.h"
#include "telephony/sim/config.h"

namespace {

using namespace siptest;

TEST_F(SipCall, AnsweredCallShowsCallerAndEndsWithTheFarEndsBye) {
  Sipp sipp("uac_answered.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  // The OFFERING message is the newest in seen_, and its hDevice carries the new call's handle,
  // which every call-level request below uses.
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_TRUE(WaitFor(
      [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == LINEDEVSTATE_RINGING; }));
  // The owner learns of the caller the way a modem's caller ID reaches it.
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLINFO && (m.dwParam1 & LINECALLINFOSTATE_CALLERID);
  }));

  // 2048 bytes leaves room after the fixed LINECALLINFO for its variable part; dwTotalSize tells
  // lineGetCallInfo how much it may fill, and the caller's name and number are read as strings at
  // their offsets from the start of the block.
  std::vector<BYTE> block(2048);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = static_cast<DWORD>(block.size());
  ASSERT_EQ(lineGetCallInfo(call, info), 0);
  EXPECT_EQ(info->dwCallerIDFlags, static_cast<DWORD>(LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS));
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDNameOffset), "Alice Example");
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDOffset), "5551234");

  // lineAnswer is asynchronous: it returns a positive request ID at once, and the outcome arrives
  // later in a LINE_REPLY whose dwParam1 matches that ID and whose dwParam2 is 0 on success.
  const LONG request = lineAnswer(call, nullptr, 0);
  ASSERT_GT(request, 0);
  ASSERT_TRUE(WaitFor([request](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request);
  }));
  EXPECT_EQ(seen_.back().dwParam2, 0u);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  // The test issues no drop, so DISCONNECTED here can only come from the scenario hanging up after
  // the answer; the mode must be NORMAL and IDLE must follow before the handle is deallocated.
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << sipp.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

TEST_F(SipCall, CallerWhoCancelsWhileRingingLeavesTheLineIdle) {
  Sipp sipp("uac_cancelled.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  // The test never touches this call, so DISCONNECTED and IDLE follow from the caller's cancel
  // alone.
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
  // Dropping a call still in OFFERING refuses it rather than hanging up a connected one; what
  // reached the peer is checked only through Finish() returning 0.
  const LONG request = lineDrop(call, nullptr, 0);
  ASSERT_GT(request, 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
}

}  // namespace

namespace {

TEST_F(SipCall, CallToAnotherUserIsRefusedAndNeverReachesTheLine) {
  // The request is addressed to user nobody, not the line's account; a timeout of 0 makes WaitFor
  // look only at what has already arrived, so no message of any kind may have reached the
  // application.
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
  // The same free port goes into the device file and to SIPp, so the scenario's call lands on the
  // account written here.
  const int port = FreePort();
  const std::string path = telephony::DeviceFilePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    // The default simulated devices come first and one [[sip]] account follows; the inner scope
    // closes the stream, flushing the file before the service is reset and reads it.
    std::ofstream file(path);
    file << telephony::sim::DefaultConfigText() << "\n[[sip]]\naor = \"sip:bench@127.0.0.1\"\nname = \"SIP bench\"\n"
         << "local_port = " << port << "\nring_interval_ms = 50\n";
  }
  // The simulated count is taken from the default configuration before the reset, so the SIP
  // line's number can be predicted: with, say, 4 simulated devices the SIP line is device 4, the
  // last one.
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
  // Each event signal is followed by draining every queued message, until a LINE_CALLSTATE of IDLE
  // arrives; a wait longer than 10 s fails the test with SIPp's output.
  while (states.empty() || states.back() != LINECALLSTATE_IDLE) {
    ASSERT_EQ(WaitForSingleObject(params.hEvent, 10000), WAIT_OBJECT_0) << sipp.Output();
    LINEMESSAGE m{};
    while (lineGetMessage(app, &m, 0) == 0) {
      // The new call must be announced on the SIP line opened above, not on a simulated one.
      if (m.dwMessageID == LINE_APPNEWCALL) {
        EXPECT_EQ(m.hDevice, line);
      }
      if (m.dwMessageID == LINE_CALLSTATE) states.push_back(m.dwParam1);
    }
  }
  // There is no CONNECTED, because the caller cancels while the call is still offered.
  EXPECT_EQ(states, (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  lineShutdown(app);
  // The file is removed and the service reset again so that later tests see the default devices.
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
  // The reset happens while the call is still OFFERING and no answer has been given; a nonzero
  // Finish shows the caller was refused and did not run its answered script through.
  telephony::ResetService();
  // The caller is turned away rather than left hanging: its call fails now.
  EXPECT_NE(sipp.Finish(), 0);
}

// A line that cannot take its address says so when opened instead of
// opening and never ringing.
TEST(SipLineDown, OpeningALineWhosePortIsTakenFails) {
  // Both accounts ask for one port: the first binds it, while the second reports port 0 and a
  // reason naming the failure to listen.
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
  // Device 1 is the account that could not bind, so opening it fails with LINEERR_RESOURCEUNAVAIL,
  // while device 0 opens normally.
  EXPECT_EQ(
      lineOpen(app, 1, &line, TAPI_VERSION2_0, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
      LINEERR_RESOURCEUNAVAIL);
  lineShutdown(app);
  telephony::ResetService();
}

}  // namespace
