// Call audio as networks send it: packet times other than 20 ms both ways,
// a far end's comfort noise, and G.722 with a real wideband phone. The far
// end is SIPp with the test's own RTP socket, or baresip.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "audio/g711.h"
#include "audio/wave.h"
#include "audio/wave_completion.h"
#include "platform/os/messages.h"
#include "platform/testing/pump.h"
#include "telephony/sip/tests/baresip_peer.h"
#include "telephony/sip/tests/heard_audio.h"
#include "telephony/sip/tests/line_wave.h"
#include "telephony/sip/tests/rtp_peer.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

// u-law codes of noise at speech level, none of them silence, so the
// recorder's padding is the only silence in a recording of it.
std::vector<std::uint8_t> NoiseCodes(std::size_t n, unsigned seed) {
  std::mt19937 pick(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& code : out) {
    code = static_cast<std::uint8_t>(pick() % 254);
    code = static_cast<std::uint8_t>(code >= 0x7F ? code + 1 : code);
  }
  return out;
}

Samples Tone(double hz, int rate, double amplitude, int leadMs, int toneMs, int tailMs) {
  Samples s(static_cast<std::size_t>(leadMs * rate / 1000), 0);
  for (int n = 0; n < toneMs * rate / 1000; ++n)
    s.push_back(static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * hz * n / rate)));
  s.resize(s.size() + static_cast<std::size_t>(tailMs * rate / 1000), 0);
  return s;
}

// The RMS of `s` at `hz` and in total over [from, to).
struct ToneLevel {
  double atTone = 0;
  double total = 0;
};
ToneLevel LevelOf(const Samples& s, double hz, int rate, std::size_t from, std::size_t to) {
  double re = 0, im = 0, sum = 0;
  to = std::min(to, s.size());
  if (to <= from) return {};
  for (std::size_t n = from; n < to; ++n) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
    re += s[n] * std::cos(w);
    im += s[n] * std::sin(w);
    sum += static_cast<double>(s[n]) * s[n];
  }
  const auto count = static_cast<double>(to - from);
  return {std::sqrt(2 * (re * re + im * im)) / count, std::sqrt(sum / count)};
}

// The samples of `s` whose 20 ms around them are loud: where the tone is.
std::pair<std::size_t, std::size_t> LoudStretch(const Samples& s, int rate) {
  const std::size_t first = Onset(s);
  std::size_t last = s.size();
  while (last > first && std::abs(s[last - 1]) <= 1000) --last;
  const std::size_t margin = static_cast<std::size_t>(rate / 20);  // 50 ms off each edge
  if (last < first + 3 * margin) return {0, 0};
  return {first + margin, last - margin};
}

class CodecCall : public SipCall {
 protected:
  void Configure(SipDevice& d) override {
    d.codecs = {"G722", "PCMU", "PCMA"};
    d.ptimeMs = 30;
  }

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

  // Plays `samples` through the line's wave-out device until the last of
  // them has been handed on.
  void Play(Samples samples) {
    const auto id = WaveOf(a_.line, "wave/out", LINECALLSELECT_LINE);
    ASSERT_TRUE(id);
    HWAVEOUT h = 0;
    ASSERT_EQ(waveOutOpen(&h, *id, &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
    const HANDLE done = audio::WaveOutDoneEvent(h);
    while (!(audio::LoadHeaderFlags(&header) & WHDR_DONE)) ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }

  // Records `count` samples from the line's wave-in device in one buffer.
  Samples Record(std::size_t count) {
    const auto id = WaveOf(a_.line, "wave/in", LINECALLSELECT_LINE);
    if (!id) {
      ADD_FAILURE() << "no wave/in";
      return {};
    }
    bool filled = false;
    const HWND window = AllocateHWnd([&](UINT m, WPARAM, LPARAM) {
      filled = filled || m == MM_WIM_DATA;
      return LRESULT{0};
    });
    HWAVEIN h = 0;
    EXPECT_EQ(waveInOpen(&h, *id, &kLineFormat, static_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    Samples out(count);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(out.data());
    header.dwBufferLength = static_cast<DWORD>(count * 2);
    waveInPrepareHeader(h, &header, sizeof header);
    waveInAddBuffer(h, &header, sizeof header);
    waveInStart(h);
    EXPECT_TRUE(PumpMainQueueUntil([&] { return filled; }, static_cast<int>(count / 8) + 5000));
    waveInReset(h);
    waveInUnprepareHeader(h, &header, sizeof header);
    waveInClose(h);
    DeallocateHWnd(window);
    out.resize(header.dwBytesRecorded / 2);
    return out;
  }

  // A beep from the line, so the far end's socket learns where the line
  // listens; drained before the test's own packets.
  void Introduce(HCALL call, RtpPeer& peer) {
    ASSERT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 60, 0, nullptr), 0);
    ASSERT_TRUE(peer.Next(2000)) << "the line sent nothing";
    while (peer.Next(200)) {
    }
  }

  void HangUp(HCALL call, Sipp& sipp) {
    EXPECT_GT(lineDrop(call, nullptr, 0), 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_IDLE));
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  }
};

// A far end's stream at its own pace, as a phone's clock sends it: each
// packet at its time on a grid from the start.
struct Sent {
  int payloadType;
  std::vector<std::uint8_t> payload;
  int ms;  // the time it covers
};
void Stream(RtpPeer& peer, const std::vector<Sent>& packets) {
  auto due = std::chrono::steady_clock::now();
  std::uint16_t seq = 1000;
  std::uint32_t timestamp = 5000;
  for (const Sent& p : packets) {
    std::this_thread::sleep_until(due);
    peer.Send(p.payloadType, seq == 1000, seq, timestamp, 0x1234, p.payload);
    ++seq;
    timestamp += static_cast<std::uint32_t>(p.ms * 8);
    due += std::chrono::milliseconds(p.ms);
  }
}

// What the line sends takes the far end's a=ptime, in its offer or in its
// answer, else the account's; each packet that long in samples and in
// timestamp.
TEST_F(CodecCall, SentPacketsTakeTheFarEndsPacketTimeElseTheAccounts) {
  struct Case {
    const char* what;
    const char* scenario;
    const char* ptime;  // the far end's offer, or null
    bool lineCalls;
    int payloadType;
    int expectedMs;
  };
  const Case cases[] = {
      {"offer with a=ptime:40", "uac_offers_ptime.xml", "40", false, 0, 40},
      {"offer with a=ptime:30", "uac_offers_ptime.xml", "30", false, 0, 30},
      {"offer without a packet time: the account's 30", "uac_listens.xml", nullptr, false, 8, 30},
      {"answer with a=ptime:40", "uas_answers_ptime.xml", nullptr, true, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtpPeer peer;
    std::vector<std::string> keys = {"-key", "peer_port", std::to_string(peer.Port())};
    if (c.ptime) keys.insert(keys.end(), {"-key", "ptime", c.ptime});
    HCALL call = 0;
    std::unique_ptr<Sipp> sipp;
    if (c.lineCalls) {
      const int farPort = FreePort();
      sipp = std::make_unique<Sipp>(c.scenario, Sipp::Serve{farPort}, keys);
      const std::string target = "5551234@127.0.0.1:" + std::to_string(farPort);
      ASSERT_GT(lineMakeCall(a_.line, &call, target.c_str(), 0, nullptr), 0);
      ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << sipp->Output();
    } else {
      sipp = std::make_unique<Sipp>(c.scenario, port_, "bench", keys);
      call = AnswerCall(*sipp);
      ASSERT_NE(call, 0u);
    }
    // A whole number of packets at every packet time here: 1.2 s.
    Samples played(9600);
    for (std::size_t n = 0; n < played.size(); ++n)
      played[n] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 440 * n / 8000.0));
    Play(played);
    std::vector<RtpPeer::Packet> packets;
    while (auto packet = peer.Next(400)) packets.push_back(std::move(*packet));
    const std::size_t size = static_cast<std::size_t>(c.expectedMs) * 8;
    ASSERT_GE(packets.size(), played.size() / size - 2);
    ASSERT_LE(packets.size(), played.size() / size);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].payloadType, c.payloadType) << i;
      EXPECT_EQ(packets[i].payload.size(), size) << i;
      if (i == 0) continue;
      EXPECT_EQ(static_cast<std::uint16_t>(packets[i].seq - packets[i - 1].seq), 1) << i;
      EXPECT_EQ(packets[i].timestamp - packets[i - 1].timestamp, size) << i;
    }
    // The last packet holds the end of what was played, unchanged but for
    // the coding.
    const auto& last = packets.back().payload;
    std::size_t far = 0;
    for (std::size_t k = 0; k < last.size(); ++k) {
      const std::int16_t got = c.payloadType == 0 ? audio::MulawToLinear(last[k]) : audio::AlawToLinear(last[k]);
      const std::int16_t sent = played[played.size() - size + k];
      far += std::abs(got - sent) > 16 + std::abs(sent) / 16;
    }
    EXPECT_EQ(far, 0u);
    HangUp(call, *sipp);
  }
}

// Packets longer than 20 ms are recorded whole and in order, without the
// recorder running dry between them.
TEST_F(CodecCall, ReceivedPacketsOfEveryPacketTimeAreRecordedWhole) {
  for (int ms : {30, 40, 60}) {
    SCOPED_TRACE(ms);
    RtpPeer peer;
    const std::string ptime = std::to_string(ms);
    Sipp sipp("uac_offers_ptime.xml", port_, "bench",
              {"-key", "peer_port", std::to_string(peer.Port()), "-key", "ptime", ptime});
    const HCALL call = AnswerCall(sipp);
    ASSERT_NE(call, 0u);
    Introduce(call, peer);

    const std::vector<std::uint8_t> codes = NoiseCodes(8000 * 3, static_cast<unsigned>(ms));
    std::vector<Sent> packets;
    const std::size_t size = static_cast<std::size_t>(ms) * 8;
    for (std::size_t at = 0; at + size <= codes.size(); at += size)
      packets.push_back({0, std::vector<std::uint8_t>(codes.begin() + at, codes.begin() + at + size), ms});
    std::thread farEnd([&] { Stream(peer, packets); });
    const Samples heard = Record(8000 * 2);
    farEnd.join();

    // Where a packet came late the recorder pads with silence, which the
    // noise never has: without those stretches the recording must be one
    // run of what was sent, every sample, and the pads few (a loaded
    // machine's late thread, not one per long packet).
    Samples spoken;
    int pads = 0;
    for (std::size_t i = 0; i < heard.size();) {
      std::size_t quiet = i;
      while (quiet < heard.size() && heard[quiet] == 0) ++quiet;
      if (quiet - i >= 80) {
        pads += !spoken.empty() && quiet < heard.size();
        i = quiet;
      } else {
        const std::size_t to = std::max(quiet, i + 1);
        spoken.insert(spoken.end(), heard.begin() + static_cast<std::ptrdiff_t>(i),
                      heard.begin() + static_cast<std::ptrdiff_t>(to));
        i = to;
      }
    }
    ASSERT_GE(spoken.size(), 8000u) << "less than a second heard";
    std::vector<std::int16_t> said;
    for (std::uint8_t code : codes) said.push_back(audio::MulawToLinear(code));
    const auto at = std::search(said.begin(), said.end(), spoken.begin(), spoken.begin() + 160);
    ASSERT_NE(at, said.end()) << "what was heard was never said";
    const auto length = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(spoken.size()), said.end() - at);
    std::size_t differ = 0;
    for (std::ptrdiff_t k = 0; k < length; ++k) differ += spoken[static_cast<std::size_t>(k)] != at[k];
    EXPECT_LE(pads, 2) << "the recorder kept running dry between packets";
    EXPECT_EQ(differ, 0u) << "the recording broke off or went astray";
    HangUp(call, sipp);
  }
}

// Comfort noise in a pause is recorded as noise at the level the far end
// gave, not as silence, until its audio comes again.
TEST_F(CodecCall, ComfortNoiseIsHeardAtItsLevelUntilAudioComesAgain) {
  RtpPeer peer;
  Sipp sipp("uac_offers_ptime.xml", port_, "bench",
            {"-key", "peer_port", std::to_string(peer.Port()), "-key", "ptime", "20"});
  const HCALL call = AnswerCall(sipp);
  ASSERT_NE(call, 0u);
  Introduce(call, peer);

  // 0.4 s of speech, then a noise packet at -40 dBov and nothing for 1 s,
  // then speech again.
  const std::vector<std::uint8_t> codes = NoiseCodes(8000, 3);
  std::vector<Sent> packets;
  for (int k = 0; k < 20; ++k)
    packets.push_back({0, std::vector<std::uint8_t>(codes.begin() + k * 160, codes.begin() + (k + 1) * 160), 20});
  packets.push_back({13, {40}, 1000});
  for (int k = 20; k < 40; ++k)
    packets.push_back({0, std::vector<std::uint8_t>(codes.begin() + k * 160, codes.begin() + (k + 1) * 160), 20});
  std::thread farEnd([&] { Stream(peer, packets); });
  const Samples heard = Record(8000 * 2);
  farEnd.join();

  // The pause lies between the first and the second run of speech: find
  // where speech ends (the last of the first 20 packets' samples).
  std::vector<std::int16_t> said;
  for (std::uint8_t code : codes) said.push_back(audio::MulawToLinear(code));
  const auto endOfFirst = std::search(heard.begin(), heard.end(), said.begin() + 19 * 160, said.begin() + 20 * 160);
  const auto startOfSecond = std::search(heard.begin(), heard.end(), said.begin() + 20 * 160, said.begin() + 21 * 160);
  ASSERT_NE(endOfFirst, heard.end()) << "the first speech was not recorded whole";
  ASSERT_NE(startOfSecond, heard.end()) << "the speech after the pause was not recorded";
  const auto pauseFrom = endOfFirst + 160;
  ASSERT_GT(startOfSecond - pauseFrom, 8 * 800) << "the pause is too short";
  std::size_t zeros = 0, longestQuiet = 0;
  double energy = 0;
  for (auto it = pauseFrom; it != startOfSecond; ++it) {
    zeros = *it == 0 ? zeros + 1 : 0;
    longestQuiet = std::max(longestQuiet, zeros);
    energy += static_cast<double>(*it) * *it;
  }
  EXPECT_LT(longestQuiet, 20u) << "silence in the pause";
  const double dbov = 20 * std::log10(std::sqrt(energy / static_cast<double>(startOfSecond - pauseFrom)) / 32767);
  EXPECT_NEAR(dbov, -40, 2);
  HangUp(call, sipp);
}

// G.722 with a wideband phone, both ways: the tone it sends at 16 kHz is
// recorded at 8 kHz at its pitch and level, and the line's tone reaches the
// phone's 16 kHz recording so.
class WidebandCall : public SipCall {
 protected:
  void SetUp() override {
    if (!HaveBaresip()) GTEST_SKIP() << "baresip is not installed";
    SipCall::SetUp();
  }
  void Configure(SipDevice& d) override { d.codecs = {"G722"}; }

  static PhoneSetup Wideband() {
    PhoneSetup setup;
    setup.account = "\"Wendy Wide\" <sip:wendy@127.0.0.1>;regint=0;audio_codecs=G722/16000/1";
    setup.codecs = {"g722"};
    return setup;
  }

  HCALL Connect(Baresip& phone) {
    EXPECT_TRUE(phone.Ready()) << phone.Output();
    EXPECT_TRUE(phone.Command("/dial sip:bench@127.0.0.1:" + std::to_string(port_)));
    if (!WaitState(LINECALLSTATE_OFFERING)) {
      ADD_FAILURE() << "no offering\n" << phone.Output();
      return 0;
    }
    const auto call = static_cast<HCALL>(seen_.back().hDevice);
    EXPECT_GT(lineAnswer(call, nullptr, 0), 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
    EXPECT_TRUE(phone.WaitFor("Call established")) << phone.Output();
    EXPECT_NE(phone.Output().find("Set audio encoder: G722"), std::string::npos) << phone.Output();
    return call;
  }
};

TEST_F(WidebandCall, TheLineRecordsThePhonesToneAtItsPitchAndLevel) {
  const std::filesystem::path voice =
      std::filesystem::temp_directory_path() / ("telmora-wide-voice-" + std::to_string(getpid()) + ".wav");
  // Quiet first so the recorder is open when the tone comes; long, because
  // the phone hangs up when its file ends. 8 kHz: the phone's source runs
  // at 8 kHz here and it resamples that to the codec's 16 kHz itself.
  WriteWav(voice, Tone(1000, 8000, 8000, 600, 1200, 3000));
  PhoneSetup setup = Wideband();
  setup.source = voice.string();
  Baresip phone(setup);
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  const auto id = WaveOf(a_.line, "wave/in", LINECALLSELECT_LINE);
  ASSERT_TRUE(id);
  bool filled = false;
  const HWND window = AllocateHWnd([&](UINT m, WPARAM, LPARAM) {
    filled = filled || m == MM_WIM_DATA;
    return LRESULT{0};
  });
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, *id, &kLineFormat, static_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  Samples heard(8000 * 2);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(heard.data());
  header.dwBufferLength = static_cast<DWORD>(heard.size() * 2);
  waveInPrepareHeader(h, &header, sizeof header);
  waveInAddBuffer(h, &header, sizeof header);
  waveInStart(h);
  const bool recorded = PumpMainQueueUntil([&] { return filled; }, 6000);
  waveInReset(h);
  waveInUnprepareHeader(h, &header, sizeof header);
  waveInClose(h);
  DeallocateHWnd(window);
  std::filesystem::remove(voice);
  ASSERT_TRUE(recorded);
  heard.resize(header.dwBytesRecorded / 2);
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));

  const auto [from, to] = LoudStretch(heard, 8000);
  ASSERT_GT(to, from + 4000) << "no tone recorded";
  const ToneLevel level = LevelOf(heard, 1000, 8000, from, to);
  EXPECT_NEAR(20 * std::log10(level.atTone / (8000 / std::sqrt(2.0))), 0, 2) << "level";
  EXPECT_GT(level.atTone / level.total, 0.98) << "not the tone alone";
}

TEST_F(WidebandCall, ThePhoneHearsTheLinesToneAtItsPitchAndLevel) {
  Baresip phone(Wideband());
  const HCALL call = Connect(phone);
  ASSERT_NE(call, 0u);
  const auto id = WaveOf(a_.line, "wave/out", LINECALLSELECT_LINE);
  ASSERT_TRUE(id);
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, *id, &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Samples said = Tone(1000, 8000, 8000, 100, 1000, 400);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(said.data());
  header.dwBufferLength = static_cast<DWORD>(said.size() * 2);
  ASSERT_EQ(waveOutPrepareHeader(h, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h, &header, sizeof header), MMSYSERR_NOERROR);
  const HANDLE done = audio::WaveOutDoneEvent(h);
  while (!(audio::LoadHeaderFlags(&header) & WHDR_DONE)) ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  ASSERT_TRUE(phone.WaitFor("session closed")) << phone.Output();
  // The phone records at its codec's rate.
  const Samples heard = ReadWav(phone.Heard(), 16000);
  ASSERT_FALSE(heard.empty()) << phone.Output();
  const auto [from, to] = LoudStretch(heard, 16000);
  ASSERT_GT(to, from + 8000) << "no tone heard";
  const ToneLevel level = LevelOf(heard, 1000, 16000, from, to);
  EXPECT_NEAR(20 * std::log10(level.atTone / (8000 / std::sqrt(2.0))), 0, 2) << "level";
  EXPECT_GT(level.atTone / level.total, 0.98) << "not the tone alone";
}

}  // namespace
