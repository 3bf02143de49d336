// Calls that end by the clock: a far end that goes silent without hanging
// up, and the session interval a far end asks for, with SIPp as the far end.
#include <cmath>
#include <numbers>

#include "audio/g711.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

class SipTimedCall : public SipCall {
 protected:
  void Configure(SipDevice& device) override {
    farPort_ = FreePort();
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
    device.rtpTimeoutS = 1;
  }
  // The handle is the call's once the request's reply has come.
  HCALL Dial() {
    HCALL call = 0;
    const LONG request = lineMakeCall(a_.line, &call, "5551234", 0, nullptr);
    EXPECT_GT(request, 0);
    EXPECT_TRUE(WaitFor([request](const LINEMESSAGE& m) {
      return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request);
    }));
    return call;
  }
  std::vector<DWORD> States() const {
    std::vector<DWORD> states;
    for (const auto& m : seen_)
      if (m.dwMessageID == LINE_CALLSTATE) states.push_back(m.dwParam1);
    return states;
  }

  int farPort_ = 0;
};

TEST_F(SipTimedCall, FarEndThatGoesSilentIsHungUp) {
  Sipp far("uas_answer_silent.xml", Sipp::Serve{farPort_}, {"-key", "direction", "sendrecv"});
  const HCALL call = Dial();
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << far.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_UNAVAIL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << "no BYE reached the far end\n" << far.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// A far end that holds the call (it only sends, or neither side does) is
// expected to be quiet, and one that speaks is heard: neither call ends.
// Three times the timeout passes before the test hangs up itself.
TEST_F(SipTimedCall, HeldOrSpeakingFarEndIsNotHungUp) {
  {
    std::vector<std::int16_t> tone(8000 * 5);
    for (std::size_t n = 0; n < tone.size(); ++n)
      tone[n] = static_cast<std::int16_t>(4000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 8000));
    std::vector<std::uint8_t> coded;
    audio::EncodeG711(audio::G711Law::Mulaw, tone, coded);
    std::ofstream(Sipp::FolderFor(Sipp::Serve{farPort_}) / "reply.ul", std::ios::binary)
        .write(reinterpret_cast<const char*>(coded.data()), static_cast<std::streamsize>(coded.size()));
  }
  struct Case {
    const char* scenario;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      // First: leaving, each run takes its folder and the file with it.
      {"uas_says.xml", {}},
      {"uas_answer_silent.xml", {"-key", "direction", "sendonly"}},
      {"uas_answer_silent.xml", {"-key", "direction", "inactive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.empty() ? c.scenario : c.keys.back());
    seen_.clear();
    Sipp far(c.scenario, Sipp::Serve{farPort_}, c.keys);
    const HCALL call = Dial();
    ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
    EXPECT_FALSE(WaitFor(
        [](const LINEMESSAGE& m) {
          return m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_DISCONNECTED;
        },
        3000))
        << "hung up a call that was not silent";
    ASSERT_GT(lineDrop(call, nullptr, 0), 0);
    ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
    EXPECT_EQ(far.Finish(), 0) << far.Output();
    EXPECT_EQ(lineDeallocateCall(call), 0);
  }
}

// The far end asks for a session interval of 2 or 3 s: the line agrees in its
// answer, ends the call when the far end should refresh and does not, keeps
// it while it does, and refreshes itself when the far end leaves it to the
// line. The SIPp runs fail if a header or a re-INVITE they expect is missing.
class SipSessionTimer : public SipTimedCall {
 protected:
  void Configure(SipDevice& device) override {
    SipTimedCall::Configure(device);
    device.rtpTimeoutS = 0;  // SIPp sends no audio here
    device.sessionExpiresS = 90;
  }
};

TEST_F(SipSessionTimer, FarEndsIntervalIsHonouredByWhicheverSideRefreshes) {
  struct Case {
    const char* scenario;
    DWORD mode;
  };
  const Case cases[] = {
      {"uac_session_expires.xml", LINEDISCONNECTMODE_UNAVAIL},
      {"uac_session_refreshes.xml", LINEDISCONNECTMODE_NORMAL},
      {"uac_session_updates.xml", LINEDISCONNECTMODE_NORMAL},
      {"uac_session_refreshed.xml", LINEDISCONNECTMODE_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    seen_.clear();
    Sipp sipp(c.scenario, port_);
    ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
    const auto call = static_cast<HCALL>(seen_.back().hDevice);
    ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
    ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << sipp.Output();
    ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << sipp.Output();
    EXPECT_EQ(seen_.back().dwParam2, c.mode);
    ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
    EXPECT_EQ(lineDeallocateCall(call), 0);
  }
}

// A placed call asks for the account's interval; the far end answers with
// a 2 s one that the line refreshes, and hangs up once it has been.
TEST_F(SipSessionTimer, PlacedCallAsksForATimerAndRefreshesTheSession) {
  Sipp far("uas_session_timer.xml", Sipp::Serve{farPort_});
  const HCALL call = Dial();
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << far.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// A far end that wants a longer interval than the line asked for (422,
// Min-SE) is called once more with that interval, and the call goes ahead.
TEST_F(SipSessionTimer, RefusalForTooShortAnIntervalIsRetriedWithTheFarEndsMinimum) {
  Sipp far("uas_wants_longer_session.xml", Sipp::Serve{farPort_}, {"-m", "2"});
  const HCALL call = Dial();
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

}  // namespace
