// Early media on calls the line places: the far end's audio before it
// answers reaches the line's wave-in device while the call still rings back.
#include <cmath>
#include <numbers>

#include "audio/dsp/dtmf_generator.h"
#include "audio/g711.h"
#include "telephony/digit_source.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/rtp_peer.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

class SipEarlyMedia : public SipCall {
 protected:
  void Configure(SipDevice& device) override {
    farPort_ = FreePort();
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
  }
  std::vector<DWORD> States() const {
    std::vector<DWORD> states;
    for (const auto& m : seen_)
      if (m.dwMessageID == LINE_CALLSTATE) states.push_back(m.dwParam1);
    return states;
  }
  // Reads what messages are waiting, without waiting for more.
  void Drain() {
    LINEMESSAGE m{};
    while (lineGetMessage(a_.app, &m, 0) == 0) seen_.push_back(m);
  }

  int farPort_ = 0;
};

double Rms(const std::int16_t* s, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

// The far end streams three seconds from its 183 on, a 600 Hz
// announcement tone with the digit 5 in it at 0.7 s, and answers 1.5 s in:
// a recording opened at ringback hears it at once and goes on through the
// answer without a break, the digit is heard before the answer, and the
// states are an unanswered call's until the 200. The 200 names another
// port for the line's audio, and the line follows it.
TEST_F(SipEarlyMedia, RecordingAtRingbackHearsTheFarEndBeforeItAnswers) {
  {
    std::vector<std::int16_t> said(24000);
    for (std::size_t n = 0; n < said.size(); ++n)
      if (n < 4800 || n >= 7600)
        said[n] =
            static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 600 * static_cast<double>(n) / 8000));
    audio::dsp::DtmfGenerator digit(audio::dsp::DtmfShape{150, 100, -10});
    digit.Add("5");
    digit.Fill(std::span(said).subspan(5600, 2000));
    std::vector<std::uint8_t> coded;
    audio::EncodeG711(audio::G711Law::Mulaw, said, coded);
    std::ofstream(Sipp::FolderFor(Sipp::Serve{farPort_}) / "early.ul", std::ios::binary)
        .write(reinterpret_cast<const char*>(coded.data()), static_cast<std::streamsize>(coded.size()));
  }
  RtpPeer peer;
  Sipp far("uas_early_media.xml", Sipp::Serve{farPort_}, {"-key", "peer_port", std::to_string(peer.Port())});
  HCALL call = 0;
  ASSERT_GT(lineMakeCall(a_.line, &call, "5551234", 0, nullptr), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_RINGBACK)) << far.Output();
  const auto in = WaveOf(call, "wave/in");
  ASSERT_TRUE(in);
  ASSERT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMF), 0) << "digits cannot be watched during early media";

  // Eight buffers of 250 ms: the first fills long before the answer, the
  // last after it.
  constexpr std::size_t kBuffers = 8, kSamples = 2000;
  std::vector<std::vector<std::int16_t>> data(kBuffers, std::vector<std::int16_t>(kSamples));
  std::vector<WAVEHDR> headers(kBuffers);
  const HWND window = AllocateHWnd([](UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  HWAVEIN recorder = 0;
  ASSERT_EQ(waveInOpen(&recorder, *in, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR)
      << "the wave-in device is closed to early media";
  for (std::size_t i = 0; i < kBuffers; ++i) {
    headers[i].lpData = reinterpret_cast<char*>(data[i].data());
    headers[i].dwBufferLength = kSamples * 2;
    ASSERT_EQ(waveInPrepareHeader(recorder, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(recorder, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(recorder), MMSYSERR_NOERROR);
  std::size_t filled = 0;
  bool connectedAtFirst = true;
  const bool all = PumpUntil(
      [&](const MSG& msg) {
        if (msg.message != MM_WIM_DATA) return false;
        if (++filled == 1) {
          Drain();
          connectedAtFirst = Count(LINE_CALLSTATE, LINECALLSTATE_CONNECTED) > 0;
        }
        return filled == kBuffers;
      },
      10000);
  waveInReset(recorder);
  for (auto& h : headers) waveInUnprepareHeader(recorder, &h, sizeof(WAVEHDR));
  EXPECT_EQ(waveInClose(recorder), MMSYSERR_NOERROR);
  DeallocateHWnd(window);
  ASSERT_TRUE(all) << "the recording stopped after " << filled << " buffers";
  EXPECT_FALSE(connectedAtFirst) << "the far end answered before the first buffer: nothing shown";
  // The first buffer starts with the recorder's 60 ms cushion.
  EXPECT_GT(Rms(data[0].data() + 800, kSamples - 800), 1500) << "no early audio recorded";
  EXPECT_GT(Rms(data[kBuffers - 1].data(), kSamples), 1500) << "the recording lost the call at the answer";

  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  std::string digitsBeforeAnswer;
  for (const auto& m : seen_) {
    if (m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_CONNECTED) break;
    if (m.dwMessageID == LINE_MONITORDIGITS) digitsBeforeAnswer += telephony::DigitOf(m.dwParam1);
  }
  EXPECT_EQ(digitsBeforeAnswer, "5");
  EXPECT_EQ(States(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_RINGBACK,
                                          LINECALLSTATE_CONNECTED}));

  HWAVEOUT player = 0;
  ASSERT_EQ(waveOutOpen(&player, *WaveOf(call, "wave/out"), &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::int16_t> said(2400, 3000);
  WAVEHDR played{};
  played.lpData = reinterpret_cast<char*>(said.data());
  played.dwBufferLength = static_cast<DWORD>(said.size() * 2);
  ASSERT_EQ(waveOutPrepareHeader(player, &played, sizeof played), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(player, &played, sizeof played), MMSYSERR_NOERROR);
  const auto packet = peer.Next(5000);
  waveOutReset(player);
  waveOutUnprepareHeader(player, &played, sizeof played);
  EXPECT_EQ(waveOutClose(player), MMSYSERR_NOERROR);
  ASSERT_TRUE(packet) << "nothing reached the port the answer named";
  EXPECT_EQ(packet->payloadType, 0);

  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

}  // namespace
