// Digits and tones on a SIP line, watched at the provider: what it reports
// to the service (each digit's start and end, how it came, tones heard) and
// what the far end gets when the line sends digits. SIPp and baresip are
// the far ends, on the loopback address.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/dtmf_generator.h"
#include "audio/g711.h"
#include "telephony/sip/line_tone.h"
#include "telephony/sip/telephone_event.h"
#include "telephony/sip/tests/baresip_peer.h"
#include "telephony/sip/tests/heard_audio.h"
#include "telephony/sip/tests/rtp_peer.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;
using telephony::CallDetails;
using telephony::CallKey;
using telephony::DigitSource;
using telephony::HeardTone;
using telephony::sip::DtmfSending;

struct Digit {
  char digit;
  bool ended;
  DigitSource source;
  bool operator==(const Digit&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Digit& d) {
  return out << d.digit << (d.ended ? " up " : " down ") << telephony::DigitSourceName(d.source);
}

// The service's side of the provider, keeping what it was told.
class Recorder : public telephony::LineEvents {
 public:
  CallKey NewCallKey() override { return ++keys_; }
  void CallArrived(CallKey call, DWORD, const CallDetails&) override {
    Keep([&] { arrived_.push_back(call); });
  }
  void CallState(CallKey call, DWORD state, DWORD) override {
    Keep([&] { states_.push_back({call, state}); });
  }
  void CallInfo(CallKey, DWORD, const CallDetails&) override {}
  void CallDigit(CallKey, char digit, bool ended, DigitSource source) override {
    Keep([&] { digits_.push_back({digit, ended, source}); });
  }
  void CallTone(CallKey, HeardTone tone) override {
    Keep([&] { tones_.push_back(tone); });
  }
  void CallMessage(CallKey, DWORD message, DWORD param1, DWORD, DWORD) override {
    if (message == LINE_GENERATE) Keep([&] { generated_.push_back(param1); });
  }
  void LineDeviceState(DWORD, DWORD, DWORD, DWORD) override {}
  void RequestDone(DWORD, LONG) override {}

  // Waits until `ready` holds of what was recorded; false after the bound.
  template <typename Ready>
  bool Wait(Ready ready, int boundMs = 10000) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return ready(*this); });
  }
  bool WaitState(DWORD state) {
    return Wait([state](const Recorder& r) {
      for (const auto& s : r.states_)
        if (s.second == state) return true;
      return false;
    });
  }

  std::vector<CallKey> arrived_;
  std::vector<std::pair<CallKey, DWORD>> states_;
  std::vector<Digit> digits_;
  std::vector<HeardTone> tones_;
  std::vector<DWORD> generated_;

  template <typename Get>
  auto Read(Get get) {
    std::lock_guard lock(mu_);
    return get(*this);
  }
  std::vector<Digit> Digits() {
    return Read([](const Recorder& r) { return r.digits_; });
  }
  std::vector<HeardTone> Tones() {
    return Read([](const Recorder& r) { return r.tones_; });
  }
  std::vector<DWORD> Generated() {
    return Read([](const Recorder& r) { return r.generated_; });
  }

 private:
  template <typename Change>
  void Keep(Change change) {
    std::lock_guard lock(mu_);
    change();
    changed_.notify_all();
  }
  std::atomic<CallKey> keys_{0};
  std::mutex mu_;
  std::condition_variable changed_;
};

std::vector<Digit> Pressed(const std::string& digits, DigitSource source) {
  std::vector<Digit> out;
  for (char c : digits) {
    out.push_back({c, false, source});
    out.push_back({c, true, source});
  }
  return out;
}

class SipDigits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSipp()) GTEST_SKIP() << "sipp is not installed";
    Start(DtmfSending::Auto);
  }
  void TearDown() override { Stop(); }

  void Start(DtmfSending dtmf, const std::string& aor = "sip:bench@127.0.0.1") {
    SipDevice device;
    device.aor = aor;
    device.localPort = 0;
    device.ringIntervalMs = 50;
    device.dtmf = dtmf;
    events_ = std::make_unique<Recorder>();
    provider_ = std::make_unique<SipProvider>(std::vector<SipDevice>{device});
    provider_->Start(*events_);
    port_ = provider_->LocalPort(0);
    ASSERT_NE(port_, 0) << provider_->DownReason(0);
  }
  void Stop() {
    if (provider_) provider_->Stop();
    provider_.reset();
  }

  // Answers the call the far end makes; its key, or 0.
  CallKey AnswerCall(const std::string& farOutput = {}) {
    if (!events_->Wait([](const Recorder& r) { return !r.arrived_.empty(); })) {
      ADD_FAILURE() << "no call\n" << farOutput;
      return 0;
    }
    const CallKey key = events_->Read([](const Recorder& r) { return r.arrived_.front(); });
    EXPECT_EQ(provider_->Answer(key, 0), 0);
    EXPECT_TRUE(events_->WaitState(LINECALLSTATE_CONNECTED));
    return key;
  }
  bool WaitDigits(std::size_t count, int boundMs = 10000) {
    return events_->Wait([count](const Recorder& r) { return r.digits_.size() >= count; }, boundMs);
  }

  std::unique_ptr<Recorder> events_;
  std::unique_ptr<SipProvider> provider_;
  std::uint16_t port_ = 0;
};

// The line answers an offer of telephone events with them; the events of
// sip-tester's captures (each end packet sent three times) become each
// digit's start and end once, in order, and no tone-detected copies.
TEST_F(SipDigits, TelephoneEventsFromTheCallerAreEachDigitOnceInOrder) {
  Sipp sipp("uac_sends_events.xml", port_);
  ASSERT_NE(AnswerCall(sipp.Output()), 0u);
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  ASSERT_TRUE(events_->WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(events_->Digits(), Pressed("12#", DigitSource::Rfc4733));
}

// The line's own offer has telephone events too, and a far end that
// answers with them is heard on a call the line placed.
TEST_F(SipDigits, TheLinesOfferHasTelephoneEventsAndAPlacedCallHearsThem) {
  const int farPort = FreePort();
  Sipp far("uas_answer_events.xml", Sipp::Serve{farPort});
  telephony::OutgoingCall request;
  request.address = "5551234@127.0.0.1:" + std::to_string(farPort);
  const CallKey key = events_->NewCallKey();
  ASSERT_EQ(provider_->MakeCall(0, key, 0, request), 0);
  ASSERT_TRUE(events_->WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  ASSERT_TRUE(WaitDigits(2)) << far.Output();
  EXPECT_EQ(provider_->Drop(key, 0), 0);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
  EXPECT_EQ(events_->Digits(), Pressed("*", DigitSource::Rfc4733));
}

// INFO digits in both bodies are reported and answered 200; one without a
// readable digit gets 400, one of another type 415, an empty one 200 (SIPp
// fails the call on any other answer). The answer numbers telephone events
// as the offer did (96).
TEST_F(SipDigits, InfoDigitsInBothBodiesAndRefusedBodies) {
  Sipp sipp("uac_sends_info.xml", port_);
  ASSERT_NE(AnswerCall(sipp.Output()), 0u);
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  ASSERT_TRUE(events_->WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(events_->Digits(), Pressed("5#", DigitSource::SipInfo));
}

std::vector<std::uint8_t> Mulaw(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  audio::EncodeG711(audio::G711Law::Mulaw, samples, out);
  return out;
}

// A caller that offers no telephone events and plays keys into its audio,
// then a busy tone: the line's detectors hear both.
TEST_F(SipDigits, TonesInTheAudioOfACallerWithoutEvents) {
  std::vector<std::int16_t> sent(1600, 0);
  const auto keys = audio::dsp::DtmfSamples("19#", {80, 80, -12});
  sent.insert(sent.end(), keys.begin(), keys.end());
  sent.resize(sent.size() + 1600, 0);
  std::vector<std::int16_t> busy(8000 * 15 / 10);
  telephony::sip::LineTone(LINETONEMODE_BUSY).Fill(busy);
  sent.insert(sent.end(), busy.begin(), busy.end());
  const auto coded = Mulaw(sent);
  std::ofstream(Sipp::FolderFor(port_) / "sent.ul", std::ios::binary)
      .write(reinterpret_cast<const char*>(coded.data()), static_cast<std::streamsize>(coded.size()));
  Sipp sipp("uac_streams.xml", port_);

  ASSERT_NE(AnswerCall(sipp.Output()), 0u);
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  ASSERT_TRUE(events_->WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(events_->Digits(), Pressed("19#", DigitSource::InBand));
  const auto tones = events_->Tones();
  EXPECT_NE(std::find(tones.begin(), tones.end(), HeardTone::Busy), tones.end());
}

// What the far end receives when the line sends "1#" for 100 ms: as
// telephone events where they were agreed and the setting allows, else as
// tones in the audio; a line set to events only sends nothing to a far end
// without them and says the sending was cancelled.
enum class Arrive { Events, Tones, Nothing };

TEST_F(SipDigits, SentDigitsReachTheFarEndAsTheSettingAndAnswerSay) {
  const struct {
    DtmfSending setting;
    const char* formats;  // the far end's offer
    Arrive arrive;
  } cases[] = {
      {DtmfSending::Auto, "0 101", Arrive::Events},
      {DtmfSending::Auto, "0", Arrive::Tones},
      {DtmfSending::InBand, "0 101", Arrive::Tones},
      {DtmfSending::Rfc4733, "0", Arrive::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("offer ") + c.formats + ", setting " + std::to_string(static_cast<int>(c.setting)));
    Stop();
    Start(c.setting);
    RtpPeer peer;
    Sipp sipp("uac_hears_digits.xml", port_, "bench",
              {"-key", "peer_port", std::to_string(peer.Port()), "-key", "formats", c.formats});
    const CallKey key = AnswerCall(sipp.Output());
    ASSERT_NE(key, 0u);
    ASSERT_EQ(provider_->GenerateDigits(key, "1#", 100), 0);
    ASSERT_TRUE(events_->Wait([](const Recorder& r) { return !r.generated_.empty(); }));
    EXPECT_EQ(events_->Generated().front(),
              static_cast<DWORD>(c.arrive == Arrive::Nothing ? LINEGENERATETERM_CANCEL : LINEGENERATETERM_DONE));

    std::vector<RtpPeer::Packet> packets;
    while (auto packet = peer.Next(300)) packets.push_back(std::move(*packet));
    EXPECT_EQ(provider_->Drop(key, 0), 0);
    EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();

    std::vector<RtpPeer::Packet> events;
    std::vector<std::int16_t> audio;
    for (const auto& p : packets) {
      if (p.payloadType == 101) events.push_back(p);
      if (p.payloadType != 0) continue;
      std::vector<std::int16_t> samples;
      audio::DecodeG711(audio::G711Law::Mulaw, p.payload, samples);
      audio.insert(audio.end(), samples.begin(), samples.end());
    }
    if (c.arrive != Arrive::Events) {
      EXPECT_TRUE(events.empty());
      audio::dsp::DtmfDetector detector;
      std::string heard;
      for (const auto& e : detector.Feed(audio))
        if (e.edge == audio::dsp::ToneEdge::Start) heard += e.tone;
      EXPECT_EQ(heard, c.arrive == Arrive::Tones ? "1#" : "");
      continue;
    }
    // Events: one timestamp per digit, ten slots apart (100 ms of tone, 100
    // of gap); the first packet of each marked, the duration growing every
    // 20 ms to 800, the end three times with it, volume 10.
    EXPECT_TRUE(audio.empty()) << "audio sent while the digits sounded";
    std::map<std::uint32_t, std::vector<telephony::sip::TelephoneEvent>> byTimestamp;
    std::vector<std::uint32_t> order;
    for (const auto& p : events) {
      const auto e = telephony::sip::DecodeEvent(p.payload);
      ASSERT_TRUE(e);
      if (byTimestamp[p.timestamp].empty()) {
        order.push_back(p.timestamp);
        EXPECT_TRUE(p.marker);
      } else {
        EXPECT_FALSE(p.marker);
      }
      byTimestamp[p.timestamp].push_back(*e);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1] - order[0], 1600u);
    const std::uint8_t codes[] = {1, 11};
    for (std::size_t d = 0; d < 2; ++d) {
      const auto& list = byTimestamp[order[d]];
      ASSERT_EQ(list.size(), 7u);
      for (std::size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k].event, codes[d]);
        EXPECT_EQ(list[k].volume, 10);
        EXPECT_EQ(list[k].end, k >= 4) << k;
        EXPECT_EQ(list[k].duration, std::min<std::size_t>(k + 1, 5) * 160) << k;
      }
    }
  }
}

// A new sending cuts short the one in progress, and so does a tone.
TEST_F(SipDigits, ANewSendingOrToneCancelsTheOneInProgress) {
  RtpPeer peer;
  Sipp sipp("uac_hears_digits.xml", port_, "bench",
            {"-key", "peer_port", std::to_string(peer.Port()), "-key", "formats", "0 101"});
  const CallKey key = AnswerCall(sipp.Output());
  ASSERT_NE(key, 0u);
  ASSERT_EQ(provider_->GenerateDigits(key, "123456789", 200), 0);
  ASSERT_EQ(provider_->GenerateDigits(key, "0", 50), 0);
  ASSERT_EQ(provider_->GenerateTone(key, LINETONEMODE_BEEP, 100), 0);
  ASSERT_EQ(provider_->GenerateDigits(key, "", 0), 0);
  ASSERT_TRUE(events_->Wait([](const Recorder& r) { return r.generated_.size() >= 3; }));
  EXPECT_EQ(events_->Generated(), (std::vector<DWORD>(3, LINEGENERATETERM_CANCEL)));
  // A digit cut short is ended at the far end at once, not left to its
  // timeout. The first had its first slot; the requests after it come
  // together and may not get one before the next replaces them.
  std::map<std::uint32_t, std::pair<std::uint8_t, int>> ends;  // timestamp: event, end packets
  while (auto packet = peer.Next(300)) {
    if (packet->payloadType != 101) continue;
    const auto e = telephony::sip::DecodeEvent(packet->payload);
    ASSERT_TRUE(e);
    ends[packet->timestamp].first = e->event;
    ends[packet->timestamp].second += e->end;
  }
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.begin()->second.first, 1);
  for (const auto& [timestamp, event] : ends) EXPECT_EQ(event.second, 3) << int{event.first};
  EXPECT_EQ(provider_->Drop(key, 0), 0);
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
}

// baresip as the far end: the keys pressed on the phone reach the line as
// telephone events, and the digits the line sends reach the phone.
TEST_F(SipDigits, APhoneAndTheLineExchangeDigits) {
  if (!HaveBaresip()) GTEST_SKIP() << "baresip is not installed";
  // The phone sends its events in the gaps of its own audio stream, so it
  // needs audio to send: silence, longer than the call.
  PhoneSetup setup;
  setup.source =
      (std::filesystem::temp_directory_path() / ("telmora-quiet-" + std::to_string(getpid()) + ".wav")).string();
  WriteWav(setup.source, Samples(8000 * 30, 0));
  Baresip phone(setup);
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove(path); }
  } removeSource{setup.source};
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.Command("/dial sip:bench@127.0.0.1:" + std::to_string(port_)));
  const CallKey key = AnswerCall(phone.Output());
  ASSERT_NE(key, 0u);
  ASSERT_TRUE(phone.WaitFor("Call established")) << phone.Output();

  ASSERT_TRUE(phone.Command("4"));
  ASSERT_TRUE(phone.Command("\x04"));
  ASSERT_TRUE(WaitDigits(2)) << phone.Output();
  EXPECT_EQ(events_->Digits(), Pressed("4", DigitSource::Rfc4733));

  ASSERT_EQ(provider_->GenerateDigits(key, "7", 100), 0);
  EXPECT_TRUE(phone.WaitFor("received event: '7'")) << phone.Output();
  EXPECT_EQ(provider_->Drop(key, 0), 0);
}

}  // namespace
