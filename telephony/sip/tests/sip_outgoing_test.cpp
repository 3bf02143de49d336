// Calls the SIP line places, with SIPp as the far end, watched through the
// line API; and where a dialled address sends the INVITE.
#include "telephony/sip/call_target.h"

#include <optional>

#include "telephony/sip/tests/heard_audio.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;
using telephony::sip::CallTarget;

TEST(CallTarget, DialledAddressBecomesARequestUri) {
  SipDevice direct;
  direct.aor = "sip:bench@example.test:5070";
  SipDevice registered = direct;
  registered.registrar = "sip:proxy.example.test:5080;transport=udp";
  SipDevice tcp = direct;
  tcp.transport = telephony::sip::Transport::Tcp;
  SipDevice tls = direct;
  tls.transport = telephony::sip::Transport::Tls;
  SipDevice v6 = direct;
  v6.localAddress = "::1";
  struct Case {
    const SipDevice& device;
    std::string address;
    std::string uri;
  };
  const Case cases[] = {
      {direct, "5551234", "sip:5551234@example.test:5070"},
      {registered, "5551234", "sip:5551234@proxy.example.test:5080"},
      // A phone number's separators are no part of a SIP user.
      {direct, "+1 (555) 123-45.67", "sip:+15551234567@example.test:5070"},
      {direct, "*21#", "sip:*21%23@example.test:5070"},
      {registered, "7001@192.0.2.9", "sip:7001@192.0.2.9"},
      {tcp, "7001", "sip:7001@example.test:5070;transport=tcp"},
      {tls, "7001@192.0.2.9:5061", "sip:7001@192.0.2.9:5061;transport=tls"},
      {direct, "sip:alice@192.0.2.9:5062;transport=tcp", "sip:alice@192.0.2.9:5062;transport=tcp"},
      {direct, "1002@192.0.2.9:5080", "sip:1002@192.0.2.9:5080"},
      {v6, "1002@[2001:db8::9]:5080", "sip:1002@[2001:db8::9]:5080"},
      {v6, "alice@[2001:db8::9]", "sip:alice@[2001:db8::9]"},
      {v6, "sip:alice@[2001:db8::9]:5062", "sip:alice@[2001:db8::9]:5062"},
      {v6, "1002@pbx.example.test", "sip:1002@pbx.example.test"},
      // A line sends from its own address, of one IP family.
      {direct, "1002@[2001:db8::9]:5080", ""},
      {direct, "sip:alice@[2001:db8::9]", ""},
      {v6, "1002@192.0.2.9:5080", ""},
      // An IPv6 host without its brackets cannot be told from its port.
      {direct, "1002@2001:db8::9", ""},
      {direct, "sip:alice@2001:db8::9", ""},
      {direct, "1002@[2001:db8::9", ""},
      {direct, "1002@[192.0.2.9]", ""},
      {direct, "1002@192.0.2.9:", ""},
      {direct, "1002@192.0.2.9:0", ""},
      {direct, "1002@192.0.2.9:65536", ""},
      {direct, "1002@192.0.2.9:50a", ""},
      {direct, "", ""},
      {direct, "()", ""},
      {direct, "7001@", ""},
      {direct, "7001@host name", ""},
      // Text handed over as a URI still goes into a request line.
      {direct, "sip:alice@192.0.2.9\r\nX-Evil: 1", ""},
      {direct, "sip:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CallTarget(c.device, c.address), c.uri) << c.address;
}

// The line calls SIPp: a bare number goes to the host of the line's address
// of record, which is SIPp's address here.
class SipOutgoing : public SipCall {
 protected:
  void Configure(SipDevice& device) override {
    farPort_ = FreePort();
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
  }

  // Places a call and waits for its request to complete; the call's handle.
  HCALL Dial(const char* number) {
    HCALL call = 0;
    const LONG request = lineMakeCall(a_.line, &call, number, 0, nullptr);
    EXPECT_GT(request, 0);
    EXPECT_TRUE(WaitFor([request](const LINEMESSAGE& m) {
      return m.dwMessageID == LINE_REPLY && m.dwParam1 == static_cast<DWORD>(request);
    }));
    EXPECT_EQ(seen_.back().dwParam2, 0u);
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

TEST_F(SipOutgoing, AnsweredCallConnectsAndDroppingItSaysBye) {
  Sipp far("uas_answer.xml", Sipp::Serve{farPort_});
  const HCALL call = Dial("555-1234");
  ASSERT_NE(call, 0u);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  EXPECT_EQ(States(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_RINGBACK,
                                          LINECALLSTATE_CONNECTED}));
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// SIPp answers the line's call and sends back every RTP packet it receives:
// what the line plays comes back to its recorder, through G.711 both ways.
TEST_F(SipOutgoing, TheFarEndThatAnswersReceivesWhatTheLinePlays) {
  Sipp far("uas_answer.xml", Sipp::Serve{farPort_}, {"-rtp_echo"});
  const HCALL call = Dial("555-1234");
  ASSERT_NE(call, 0u);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  const auto out = WaveOf(call, "wave/out");
  const auto in = WaveOf(call, "wave/in");
  ASSERT_TRUE(out && in);

  const HWND window = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  HWAVEIN recorder = 0;
  HWAVEOUT player = 0;
  ASSERT_EQ(waveInOpen(&recorder, *in, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutOpen(&player, *out, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  Samples said = TestSignal(100, 1000, 400);
  Samples heard(said.size() + 8000 / 2, 0);
  WAVEHDR played{}, recorded{};
  played.lpData = reinterpret_cast<char*>(said.data());
  played.dwBufferLength = static_cast<DWORD>(said.size() * 2);
  recorded.lpData = reinterpret_cast<char*>(heard.data());
  recorded.dwBufferLength = static_cast<DWORD>(heard.size() * 2);
  ASSERT_EQ(waveInPrepareHeader(recorder, &recorded, sizeof recorded), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(recorder, &recorded, sizeof recorded), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(recorder), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(player, &played, sizeof played), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(player, &played, sizeof played), MMSYSERR_NOERROR);
  bool playDone = false, recordDone = false;
  const bool both = PumpUntil(
      [&](const MSG& msg) {
        playDone = playDone || msg.message == MM_WOM_DONE;
        recordDone = recordDone || msg.message == MM_WIM_DATA;
        return playDone && recordDone;
      },
      10000);
  waveOutReset(player);
  waveInReset(recorder);
  waveOutUnprepareHeader(player, &played, sizeof played);
  waveInUnprepareHeader(recorder, &recorded, sizeof recorded);
  EXPECT_EQ(waveOutClose(player), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(recorder), MMSYSERR_NOERROR);
  DeallocateHWnd(window);
  ASSERT_TRUE(both);
  heard.resize(recorded.dwBytesRecorded / 2);
  // The sweep crosses the line's pacing and its recorder's cushion twice
  // here, and a stall of this machine on either way shifts or drops a few
  // frames (the jitter bench measures those); what this checks is that the
  // far end got the audio the line played, which without it scores 0.
  EXPECT_GE(IntactShare(said, heard), 0.5) << "recorded " << heard.size() << " samples";

  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

TEST_F(SipOutgoing, FarEndHangingUpDisconnectsNormally) {
  Sipp far("uas_hangs_up.xml", Sipp::Serve{farPort_});
  ASSERT_NE(Dial("5551234"), 0u);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE)) << far.Output();
  EXPECT_EQ(States(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_RINGBACK,
                                          LINECALLSTATE_CONNECTED, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

TEST_F(SipOutgoing, DroppingARingingCallCancelsIt) {
  Sipp far("uas_cancelled.xml", Sipp::Serve{farPort_});
  const HCALL call = Dial("5551234");
  ASSERT_TRUE(WaitState(LINECALLSTATE_RINGBACK)) << far.Output();
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), 0);
}

// A far end that answers with nothing the line can play gets hung up on
// rather than connected.
TEST_F(SipOutgoing, AnswerWithoutAnOfferedCodecIsHungUp) {
  Sipp far("uas_answer_opus.xml", Sipp::Serve{farPort_});
  ASSERT_NE(Dial("5551234"), 0u);
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << far.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_INCOMPATIBLE));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), 0);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

class SipOutgoingWithAccount : public SipOutgoing {
 protected:
  void Configure(SipDevice& device) override {
    SipOutgoing::Configure(device);
    device.password = "s3cret-pw";
  }
};

TEST_F(SipOutgoingWithAccount, ProxyChallengeIsAnsweredWithTheAccountsCredentials) {
  Sipp proxy("uas_proxy_auth.xml", Sipp::Serve{farPort_});
  const HCALL call = Dial("5551234");
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << proxy.Output();
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(proxy.Finish(), 0) << proxy.Output();
}

// Nobody answers at all yet, so no CANCEL may be sent (the INVITE goes on
// until an answer allows one); the drop still frees the line at once.
TEST_F(SipOutgoing, DroppingACallBeforeAnyAnswerFreesTheLine) {
  const HCALL placed = Dial("5550000");
  ASSERT_TRUE(WaitState(LINECALLSTATE_DIALING));
  ASSERT_GT(lineDrop(placed, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(placed), 0);

  Sipp caller("uac_cancelled.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << caller.Output();
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(caller.Finish(), 0) << caller.Output();
}

TEST_F(SipOutgoing, CallWithoutAnAddressIsRefusedAtOnce) {
  HCALL call = 0;
  EXPECT_EQ(lineMakeCall(a_.line, &call, "", 0, nullptr), LINEERR_INVALADDRESS);
  EXPECT_EQ(lineMakeCall(a_.line, &call, nullptr, 0, nullptr), LINEERR_INVALADDRESS);
  EXPECT_EQ(call, 0u);
}

struct Refusal {
  int code;
  DWORD state;
  DWORD mode;
};

class SipRefusedCall : public SipOutgoing, public ::testing::WithParamInterface<Refusal> {
 protected:
  std::string Scenario(int code) {
    scenario_.emplace("uas_refuses.xml", code);
    return scenario_->Path();
  }

  std::optional<ScenarioWithCode> scenario_;
};

// A busy far end leaves the call busy until its owner drops it; any other
// refusal ends it on its own with the reason.
TEST_P(SipRefusedCall, FinalAnswerSetsTheCallsStateAndReason) {
  const Refusal r = GetParam();
  Sipp far(Scenario(r.code), Sipp::Serve{farPort_});
  const HCALL call = Dial("5551234");
  ASSERT_TRUE(WaitState(r.state)) << far.Output();
  EXPECT_EQ(seen_.back().dwParam2, r.mode);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  if (r.state == LINECALLSTATE_BUSY) {
    EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_IDLE), 0);
    ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  }
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, SipRefusedCall,
                         ::testing::Values(Refusal{486, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
                                           Refusal{600, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
                                           Refusal{404, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BADADDRESS},
                                           Refusal{603, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT},
                                           Refusal{480, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL},
                                           Refusal{503, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL}),
                         [](const auto& info) { return std::to_string(info.param.code); });

}  // namespace
