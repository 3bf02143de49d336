// Calls between a SIP line and baresip, a real phone, on the loopback
// address: what a person with a softphone would do to the line, watched
// through the line API.
#include <cstring>
#include <optional>

#include "audio/wave.h"
#include "platform/os/messages.h"
#include "telephony/sip/tests/baresip_peer.h"
#include "telephony/sip/tests/heard_audio.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

class PhoneCall : public SipCall {
 protected:
  void SetUp() override {
    if (!HaveBaresip()) GTEST_SKIP() << "baresip is not installed";
    SipCall::SetUp();
  }

  std::string Bench() const { return "sip:bench@127.0.0.1:" + std::to_string(port_); }

  // The phone dials the line and the line answers: the connected call.
  HCALL Connect(Baresip& phone) {
    EXPECT_TRUE(phone.Ready()) << phone.Output();
    EXPECT_TRUE(phone.Command("/dial " + Bench()));
    if (!WaitState(LINECALLSTATE_OFFERING)) {
      ADD_FAILURE() << "no offering\n" << phone.Output();
      return 0;
    }
    const auto call = static_cast<HCALL>(seen_.back().hDevice);
    EXPECT_GT(lineAnswer(call, nullptr, 0), 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
    EXPECT_TRUE(phone.WaitFor("Call established")) << phone.Output();
    return call;
  }
};

TEST_F(PhoneCall, RingsWithThePhonesNameAndEndsWhenThePhoneHangsUp) {
  Baresip phone;
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.Command("/dial " + Bench()));
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << phone.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_TRUE(WaitFor(
      [](const LINEMESSAGE& m) { return m.dwMessageID == LINE_LINEDEVSTATE && m.dwParam1 == LINEDEVSTATE_RINGING; }));
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLINFO && (m.dwParam1 & LINECALLINFOSTATE_CALLERID);
  }));
  // The phone hears it ring before anyone answers.
  EXPECT_TRUE(phone.WaitFor("180 Ringing")) << phone.Output();

  std::vector<BYTE> block(2048);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = static_cast<DWORD>(block.size());
  ASSERT_EQ(lineGetCallInfo(call, info), 0);
  EXPECT_EQ(info->dwCallerIDFlags, static_cast<DWORD>(LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS));
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDNameOffset), "Alice Phone");
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDOffset), "alice");

  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(phone.WaitFor("Call established")) << phone.Output();

  ASSERT_TRUE(phone.Command("/hangup"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << phone.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

TEST_F(PhoneCall, DroppingAConnectedCallHangsUpThePhone) {
  Baresip phone;
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_TRUE(phone.WaitFor("session closed")) << phone.Output();
}

TEST_F(PhoneCall, DroppingARingingCallTellsThePhoneTheLineIsBusy) {
  Baresip phone;
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.Command("/dial " + Bench()));
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << phone.Output();
  ASSERT_GT(lineDrop(static_cast<HCALL>(seen_.back().hDevice), nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_CONNECTED), 0);
  // A 486 that the phone cannot read (once its headers were sent without
  // their closing blank line) leaves it ringing until its own timeout.
  EXPECT_EQ(phone.WaitForAny({"486 Busy Here", "msg decode err"}), 0) << phone.Output();
}

// What the line plays into the call reaches the phone's ear as sent, but
// for the telephone coding on the way.
TEST_F(PhoneCall, ThePhoneHearsWhatTheLinePlays) {
  Baresip phone;
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  const auto out = WaveOf(call, "wave/out");
  if (!out) GTEST_SKIP() << "the SIP line has no wave/out device: it carries no audio yet";

  const HWND window = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  HWAVEOUT player = 0;
  ASSERT_EQ(waveOutOpen(&player, *out, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  Samples said = TestSignal(100, 1000, 400);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(said.data());
  header.dwBufferLength = static_cast<DWORD>(said.size() * 2);
  ASSERT_EQ(waveOutPrepareHeader(player, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(player, &header, sizeof header), MMSYSERR_NOERROR);
  const bool played = PumpUntil(MM_WOM_DONE, 5000);
  waveOutReset(player);
  waveOutUnprepareHeader(player, &header, sizeof header);
  EXPECT_EQ(waveOutClose(player), MMSYSERR_NOERROR);
  DeallocateHWnd(window);
  ASSERT_TRUE(played);

  // The phone finishes its recording when the call ends.
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  ASSERT_TRUE(phone.WaitFor("session closed")) << phone.Output();
  const Samples heard = ReadWav(phone.Heard());
  ASSERT_FALSE(heard.empty()) << phone.Output();
  EXPECT_GE(IntactShare(said, heard), 0.9) << "heard " << heard.size() << " samples";
}

// And what the phone says reaches the line's recorder the same way.
TEST_F(PhoneCall, TheLineRecordsWhatThePhoneSays) {
  const std::filesystem::path voice =
      std::filesystem::temp_directory_path() / ("telmora-phone-voice-" + std::to_string(getpid()) + ".wav");
  // Quiet first, so the phone is still speaking once the recorder is open;
  // long, because the phone hangs up when its file ends.
  const Samples spoken = TestSignal(600, 1000, 3000);
  WriteWav(voice, spoken);
  PhoneSetup setup;
  setup.source = voice.string();
  Baresip phone(setup);
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  const auto in = WaveOf(call, "wave/in");
  if (!in) {
    std::filesystem::remove(voice);
    GTEST_SKIP() << "the SIP line has no wave/in device: it carries no audio yet";
  }

  const HWND window = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  HWAVEIN recorder = 0;
  ASSERT_EQ(waveInOpen(&recorder, *in, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  Samples heard(8000 * 2, 0);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(heard.data());
  header.dwBufferLength = static_cast<DWORD>(heard.size() * 2);
  ASSERT_EQ(waveInPrepareHeader(recorder, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(recorder, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(recorder), MMSYSERR_NOERROR);
  const bool recorded = PumpUntil(MM_WIM_DATA, 5000);
  waveInReset(recorder);
  waveInUnprepareHeader(recorder, &header, sizeof header);
  EXPECT_EQ(waveInClose(recorder), MMSYSERR_NOERROR);
  DeallocateHWnd(window);
  std::filesystem::remove(voice);
  ASSERT_TRUE(recorded);
  heard.resize(header.dwBytesRecorded / 2);

  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_GE(IntactShare(spoken, heard), 0.9) << "recorded " << heard.size() << " samples";
}

}  // namespace

namespace {

// A phone that speaks no codec of the line's is turned away before the
// line rings, and the line still takes the next call.
TEST_F(PhoneCall, APhoneWithoutACommonCodecIsRefusedAndTheLineStaysUsable) {
  PhoneSetup wideband;
  wideband.codecs = {"g722"};
  Baresip stranger(wideband);
  ASSERT_TRUE(stranger.Ready()) << stranger.Output();
  ASSERT_NE(stranger.Output().find("aucodec: G722"), std::string::npos)
      << "the phone must offer a codec the line lacks\n"
      << stranger.Output();
  ASSERT_TRUE(stranger.Command("/dial " + Bench()));
  EXPECT_TRUE(stranger.WaitFor("488 Not Acceptable Here")) << stranger.Output();
  WaitFor([](const LINEMESSAGE&) { return false; }, 0);  // all the line reported so far
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_OFFERING), 0);

  Baresip phone;
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  ASSERT_TRUE(phone.Command("/hangup"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE)) << phone.Output();
}

}  // namespace

namespace {

// A phone on hold offers a new session description in the same call: the
// line answers it in that call instead of taking it for a second one.
TEST_F(PhoneCall, HoldAndResumeFromThePhoneKeepTheCallUp) {
  Baresip phone;
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  for (const char* step : {"hold", "resume"}) {
    ASSERT_TRUE(phone.Command(std::string("/") + step));
    ASSERT_TRUE(phone.WaitFor(std::string("call: ") + step)) << phone.Output();
    // The phone takes up the line's answer.
    ASSERT_TRUE(phone.WaitFor("stream: update 'audio'")) << step << "\n" << phone.Output();
  }
  ASSERT_TRUE(phone.Command("/hangup"));
  ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << phone.Output();
  EXPECT_EQ(seen_.back().dwParam2, static_cast<DWORD>(LINEDISCONNECTMODE_NORMAL));
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_OFFERING), 1);
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED), 1);
}

}  // namespace
