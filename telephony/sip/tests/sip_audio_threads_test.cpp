// A SIP call's audio end to end: SIPp or the test's own socket is the far
// end, the bench plays and records through the line's wave devices on the
// real wave clock, and what crosses is compared after G.711.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <span>

#include "audio/wave.h"
#include "audio/wave_clock.h"
#include "audio/wave_completion.h"
#include "platform/os/messages.h"
#include "platform/testing/pump.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/rtp_peer.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

// Noise at speech level: it never repeats, so there is one place where a
// stretch of it lines up, and each sample tests the codec on its own.
std::vector<std::int16_t> Noise(std::size_t n, unsigned seed) {
  std::mt19937 pick(seed);
  std::normal_distribution<double> level(0, 4000);
  std::vector<std::int16_t> out(n);
  for (auto& s : out) s = static_cast<std::int16_t>(std::clamp(level(pick), -32000.0, 32000.0));
  return out;
}

// The G.711 codes are the standard's, written out here rather than taken
// from a codec library, so a codec fault cannot hide itself.
std::int16_t Ulaw(std::uint8_t code) {
  code = static_cast<std::uint8_t>(~code);
  const int t = (((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4);
  return static_cast<std::int16_t>((code & 0x80) ? 0x84 - t : t - 0x84);
}
std::int16_t Alaw(std::uint8_t code) {
  code ^= 0x55;
  int t = (code & 0x0F) << 4;
  const int seg = (code & 0x70) >> 4;
  t = seg == 0 ? t + 8 : seg == 1 ? t + 0x108 : (t + 0x108) << (seg - 1);
  return static_cast<std::int16_t>((code & 0x80) ? t : -t);
}
// Near enough for a sample that went through G.711: within its step.
bool Near(std::int16_t got, std::int16_t sent) { return std::abs(got - sent) <= 16 + std::abs(sent) / 16; }

UINT WaveId(HLINE line, const char* deviceClass) {
  const auto id = WaveOf(line, deviceClass, LINECALLSELECT_LINE);
  EXPECT_TRUE(id) << deviceClass;
  return id.value_or(0);
}

class SipCallAudio : public SipCall {
 protected:
  // Waits for SIPp's call, answers it and waits for it to connect; 0 when
  // it did not.
  HCALL AnswerCall(Sipp& sipp) {
    if (!WaitState(LINECALLSTATE_OFFERING)) {
      ADD_FAILURE() << "no call came: " << sipp.Output();
      return 0;
    }
    const auto call = static_cast<HCALL>(seen_.back().hDevice);
    EXPECT_GT(lineAnswer(call, nullptr, 0), 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << sipp.Output();
    return call;
  }

  // Records `samples` from the line's wave-in device, in buffers of 250 ms.
  std::vector<std::int16_t> Record(std::size_t samples) {
    std::vector<WAVEHDR*> filled;
    const HWND window = AllocateHWnd([&](UINT m, WPARAM, LPARAM l) {
      if (m == MM_WIM_DATA) filled.push_back(reinterpret_cast<WAVEHDR*>(l));
      return LRESULT{0};
    });
    HWAVEIN h = 0;
    EXPECT_EQ(
        waveInOpen(&h, WaveId(a_.line, "wave/in"), &kLineFormat, static_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW),
        MMSYSERR_NOERROR);
    const std::size_t count = (samples + 1999) / 2000;
    std::vector<std::vector<std::int16_t>> data(count, std::vector<std::int16_t>(2000));
    std::vector<WAVEHDR> headers(count);
    for (std::size_t i = 0; i < count; ++i) {
      headers[i].lpData = reinterpret_cast<char*>(data[i].data());
      headers[i].dwBufferLength = 4000;
      waveInPrepareHeader(h, &headers[i], sizeof(WAVEHDR));
      waveInAddBuffer(h, &headers[i], sizeof(WAVEHDR));
    }
    waveInStart(h);
    EXPECT_TRUE(PumpMainQueueUntil([&] { return filled.size() == count; }, 10000));
    waveInClose(h);
    DeallocateHWnd(window);
    std::vector<std::int16_t> out;
    for (const auto& buffer : data) out.insert(out.end(), buffer.begin(), buffer.end());
    return out;
  }

  // Plays `samples` into the call through the line's wave-out device and
  // waits until the last of them has been handed on.
  void Play(std::vector<std::int16_t> samples) {
    HWAVEOUT h = 0;
    ASSERT_EQ(waveOutOpen(&h, WaveId(a_.line, "wave/out"), &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
    const HANDLE done = audio::WaveOutDoneEvent(h);
    while (!(audio::LoadHeaderFlags(&header) & WHDR_DONE)) ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }

  void HangUp(HCALL call, Sipp& sipp) {
    EXPECT_GT(lineDrop(call, nullptr, 0), 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_IDLE));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  }
};

TEST_F(SipCallAudio, WaveDevicesHaveNoAudioPathWithoutAConnectedCall) {
  HWAVEOUT out = 0;
  HWAVEIN in = 0;
  EXPECT_EQ(waveOutOpen(&out, WaveId(a_.line, "wave/out"), &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveInOpen(&in, WaveId(a_.line, "wave/in"), &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
}

TEST_F(SipCallAudio, RecordingHoldsWhatTheCallerSaid) {
  // Two seconds of noise: SIPp sends the file's bytes as they are, 160 to
  // a packet. It reads the file as it starts, in the folder it runs in.
  std::vector<std::uint8_t> sent(16000);
  std::vector<std::int16_t> said;
  {
    std::mt19937 pick(7);
    // Neither code for zero (0x7F, 0xFF), so the recorder's padding is the
    // only silence.
    for (auto& code : sent) {
      code = static_cast<std::uint8_t>(pick() % 254);
      code = static_cast<std::uint8_t>(code >= 0x7F ? code + 1 : code);
    }
    for (std::uint8_t code : sent) said.push_back(Ulaw(code));
    std::ofstream(Sipp::FolderFor(port_) / "sent.ul", std::ios::binary)
        .write(reinterpret_cast<const char*>(sent.data()), static_cast<std::streamsize>(sent.size()));
  }
  Sipp sipp("uac_streams.xml", port_);
  ASSERT_EQ(sipp.Folder(), Sipp::FolderFor(port_));
  const HCALL call = AnswerCall(sipp);
  ASSERT_NE(call, 0u);
  const std::vector<std::int16_t> heard = Record(24000);

  // Where packets come late the recorder pads with silence, which noise
  // never has: take those stretches out, and what is left must be one run of
  // what was said, every sample, from about when the recorder started.
  std::vector<std::int16_t> spoken;
  int pads = 0;
  for (std::size_t i = 0; i < heard.size();) {
    std::size_t quiet = i;
    while (quiet < heard.size() && heard[quiet] == 0) ++quiet;
    if (quiet - i >= 80) {
      pads += !spoken.empty() && quiet < heard.size();
      i = quiet;
    } else {
      spoken.insert(spoken.end(), heard.begin() + static_cast<std::ptrdiff_t>(i),
                    heard.begin() + static_cast<std::ptrdiff_t>(std::max(quiet, i + 1)));
      i = std::max(quiet, i + 1);
    }
  }
  ASSERT_GE(spoken.size(), 160u) << "nothing heard";
  const auto at = std::search(said.begin(), said.end(), spoken.begin(), spoken.begin() + 160);
  ASSERT_NE(at, said.end()) << "what was heard was never said";
  const std::size_t from = static_cast<std::size_t>(at - said.begin());
  EXPECT_LT(from, 4000u) << "the recording started half a second late";
  EXPECT_EQ(spoken.size(), said.size() - from) << "audio lost or added";
  std::size_t differ = 0;
  for (std::size_t i = 0; i < std::min(spoken.size(), said.size() - from); ++i) differ += spoken[i] != said[from + i];
  EXPECT_EQ(differ, 0u);
  EXPECT_LE(pads, 3) << "the recorder kept running dry";
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE)) << sipp.Output();
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// The far end's offer in the INVITE (PCMA), and an INVITE without one, where
// the far end's address only comes with its answer in the ACK (PCMU): the
// stream must follow that answer. Played audio before the ACK arrives is
// not held back, so the second case may start a packet or two in.
TEST_F(SipCallAudio, PlayedAudioReachesTheFarEndAsOneSteadyStream) {
  struct Case {
    const char* scenario;
    int payloadType;
    std::int16_t (*decode)(std::uint8_t);
    std::size_t mayMiss;  // packets
  };
  for (const Case& c : {Case{"uac_listens.xml", 8, Alaw, 0}, Case{"uac_late_answer.xml", 0, Ulaw, 5}}) {
    SCOPED_TRACE(c.scenario);
    RtpPeer peer;
    Sipp sipp(c.scenario, port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
    const HCALL call = AnswerCall(sipp);
    ASSERT_NE(call, 0u);
    ASSERT_NE(call, 0u);
    // Not a whole number of packets: the tail goes out filled with silence.
    std::vector<std::int16_t> played = Noise(8080, 11);
    Play(played);
    played.resize(8160, 0);

    std::vector<RtpPeer::Packet> packets;
    while (auto packet = peer.Next(300)) packets.push_back(std::move(*packet));
    ASSERT_GE(packets.size() + c.mayMiss, 51u);
    ASSERT_LE(packets.size(), 51u) << "sent more than was played";
    const std::size_t missed = 51 - packets.size();
    std::size_t far = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      const auto& p = packets[i];
      EXPECT_EQ(p.payloadType, c.payloadType);
      ASSERT_EQ(p.payload.size(), 160u);
      EXPECT_EQ(p.marker, i == 0) << i;
      if (i > 0) {
        EXPECT_EQ(static_cast<std::uint16_t>(p.seq - packets[i - 1].seq), 1) << i;
        EXPECT_EQ(p.timestamp - packets[i - 1].timestamp, 160u) << i;
      }
      for (std::size_t k = 0; k < 160; ++k) far += !Near(c.decode(p.payload[k]), played[(missed + i) * 160 + k]);
    }
    EXPECT_EQ(far, 0u) << "samples beyond G.711's step";
    HangUp(call, sipp);
  }
}

// The wave clock's thread can be late and then hand over what it owes at
// once: the far end must still get one packet per packet time, not the
// burst. Here the clock hands over 400 ms in one go.
TEST_F(SipCallAudio, PlaybackHandedOverAllAtOnceStillLeavesAtThePacketPace) {
  RtpPeer peer;
  Sipp sipp("uac_listens.xml", port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
  const HCALL call = AnswerCall(sipp);
  ASSERT_NE(call, 0u);
  auto clock = std::make_shared<audio::ManualWaveClock>();
  audio::SetWaveClock(clock);
  HWAVEOUT h = 0;
  const MMRESULT opened = waveOutOpen(&h, WaveId(a_.line, "wave/out"), &kLineFormat, 0, 0, CALLBACK_NULL);
  audio::SetWaveClock(nullptr);
  ASSERT_EQ(opened, MMSYSERR_NOERROR);
  std::vector<std::int16_t> noise = Noise(3200, 9);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(noise.data());
  header.dwBufferLength = static_cast<DWORD>(noise.size() * 2);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  clock->Advance(std::chrono::milliseconds(400));

  std::vector<RtpPeer::Packet> packets;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  while (auto packet = peer.Next(300)) {
    packets.push_back(std::move(*packet));
    arrivals.push_back(std::chrono::steady_clock::now());
  }
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  ASSERT_EQ(packets.size(), 20u);
  for (std::size_t i = 1; i < packets.size(); ++i) {
    EXPECT_FALSE(packets[i].marker) << i;
    EXPECT_EQ(static_cast<std::uint16_t>(packets[i].seq - packets[i - 1].seq), 1) << i;
  }
  // 380 ms from first to last when paced; a reader that is itself late on a
  // busy machine sees them closer, but never all together.
  EXPECT_GE(arrivals.back() - arrivals.front(), std::chrono::milliseconds(200)) << "sent in a burst";
  HangUp(call, sipp);
}

// Whichever side hangs up, what is still queued on the line's wave-out
// device comes back within about a buffer of the call's end, as a file's
// playback queues it, rather than when its twenty seconds would have played.
TEST_F(SipCallAudio, QueuedPlaybackComesBackSoonAfterEitherSideHangsUp) {
  constexpr DWORD kBufferBytes = 4096;  // 256 ms
  for (const bool farEnd : {true, false}) {
    SCOPED_TRACE(farEnd ? "the far end hung up" : "the line dropped the call");
    RtpPeer peer;
    Sipp sipp(farEnd ? "uac_listens_then_hangs_up.xml" : "uac_listens.xml", port_, "bench",
              {"-key", "peer_port", std::to_string(peer.Port())});
    const HCALL call = AnswerCall(sipp);
    ASSERT_NE(call, 0u);
    HWAVEOUT h = 0;
    ASSERT_EQ(waveOutOpen(&h, WaveId(a_.line, "wave/out"), &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<std::int16_t> sound = Noise(20 * 8000, 13);
    const DWORD bytes = static_cast<DWORD>(sound.size() * 2);
    std::vector<WAVEHDR> headers((bytes + kBufferBytes - 1) / kBufferBytes);
    for (DWORD i = 0; i < headers.size(); ++i) {
      headers[i].lpData = reinterpret_cast<char*>(sound.data()) + i * kBufferBytes;
      headers[i].dwBufferLength = std::min(kBufferBytes, bytes - i * kBufferBytes);
      ASSERT_EQ(waveOutPrepareHeader(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(h, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(peer.Next(2000)) << "nothing played";

    auto ended = std::chrono::steady_clock::now();
    if (farEnd) {
      ASSERT_TRUE(WaitState(LINECALLSTATE_DISCONNECTED)) << sipp.Output();
      ended = std::chrono::steady_clock::now();
    } else {
      ASSERT_GT(lineDrop(call, nullptr, 0), 0);
    }
    const HANDLE done = audio::WaveOutDoneEvent(h);
    const auto bound = ended + std::chrono::seconds(25);
    while (!(audio::LoadHeaderFlags(&headers.back()) & WHDR_DONE) && std::chrono::steady_clock::now() < bound)
      WaitForSingleObject(done, 1000);
    const auto late = std::chrono::steady_clock::now() - ended;
    // A buffer's time, and as much again for a clock thread a busy machine
    // wakes late.
    EXPECT_LT(late, std::chrono::milliseconds(512)) << "played on after the call";
    for (const WAVEHDR& header : headers) EXPECT_TRUE(audio::LoadHeaderFlags(&header) & WHDR_DONE);
    EXPECT_EQ(waveOutReset(h), MMSYSERR_ALLOCATED) << "the sound was cut off, not played";
    for (WAVEHDR& header : headers) waveOutUnprepareHeader(h, &header, sizeof(WAVEHDR));
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE)) << sipp.Output();
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  }
}

// A caller whose offer says it only sends has put the bench on hold: what
// the bench plays goes nowhere, and the call goes on.
TEST_F(SipCallAudio, NothingIsSentToAFarEndThatOnlySends) {
  RtpPeer peer;
  Sipp sipp("uac_holds.xml", port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
  const HCALL call = AnswerCall(sipp);
  ASSERT_NE(call, 0u);
  Play(Noise(1600, 5));
  EXPECT_FALSE(peer.Next(200)) << "sent to a far end that holds the call";
  HangUp(call, sipp);
}

// The beep comes while a second of noise plays: it takes the noise's place
// for its length rather than mixing with it or pushing it back.
TEST_F(SipCallAudio, BeepReplacesPlaybackWhileItSoundsAndReportsItsEnd) {
  RtpPeer peer;
  Sipp sipp("uac_listens.xml", port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
  const HCALL call = AnswerCall(sipp);
  ASSERT_NE(call, 0u);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, WaveId(a_.line, "wave/out"), &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::int16_t> noise = Noise(8000, 3);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(noise.data());
  header.dwBufferLength = static_cast<DWORD>(noise.size() * 2);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);

  std::vector<RtpPeer::Packet> packets;
  auto first = peer.Next(2000);
  ASSERT_TRUE(first);
  packets.push_back(std::move(*first));
  const DWORD start = GetTickCount();
  ASSERT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 200, 0, nullptr), 0);
  while (auto packet = peer.Next(300)) packets.push_back(std::move(*packet));
  const HANDLE done = audio::WaveOutDoneEvent(h);
  while (!(audio::LoadHeaderFlags(&header) & WHDR_DONE)) ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  // A steady 1 kHz tone crosses zero 40 times a packet; the noise about
  // twice as often.
  std::vector<std::size_t> tonePackets;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    int crossings = 0;
    double energy = 0;
    for (std::size_t k = 1; k < packets[i].payload.size(); ++k) {
      const std::int16_t before = Alaw(packets[i].payload[k - 1]), now = Alaw(packets[i].payload[k]);
      crossings += (before < 0) != (now < 0);
      energy += static_cast<double>(now) * now;
    }
    if (crossings >= 36 && crossings <= 44 && std::sqrt(energy / 160) > 1000) tonePackets.push_back(i);
    if (i > 0) {
      EXPECT_EQ(static_cast<std::uint16_t>(packets[i].seq - packets[i - 1].seq), 1) << i;
      EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, 160u) << i;
    }
  }
  ASSERT_EQ(tonePackets.size(), 10u);
  EXPECT_EQ(tonePackets.back() - tonePackets.front(), 9u) << "the tone came in pieces";
  EXPECT_LE(packets.size(), 51u) << "the noise was held back behind the tone";

  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_GENERATE; }));
  EXPECT_EQ(seen_.back().dwParam1, static_cast<DWORD>(LINEGENERATETERM_DONE));
  EXPECT_GE(seen_.back().dwParam2 - start, 190u) << "reported done before it had sounded";
  HangUp(call, sipp);
}

TEST_F(SipCallAudio, ANewToneOrTheCallsEndCancelsTheToneSounding) {
  RtpPeer peer;
  Sipp sipp("uac_listens.xml", port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
  const HCALL call = AnswerCall(sipp);
  ASSERT_NE(call, 0u);
  ASSERT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 5000, 0, nullptr), 0);
  ASSERT_EQ(lineGenerateTone(call, LINETONEMODE_BUSY, 5000, 0, nullptr), 0);
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) { return m.dwMessageID == LINE_GENERATE; }));
  EXPECT_EQ(seen_.back().dwParam1, static_cast<DWORD>(LINEGENERATETERM_CANCEL));
  HangUp(call, sipp);
  EXPECT_EQ(Count(LINE_GENERATE, LINEGENERATETERM_CANCEL), 2);
  EXPECT_EQ(Count(LINE_GENERATE, LINEGENERATETERM_DONE), 0);
}

}  // namespace
