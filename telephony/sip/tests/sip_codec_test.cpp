// The line's codecs in its session descriptions, the packet time it sends
// with for what the far end asks, and comfort noise made over time.
#include "telephony/sip/sip_codec.h"

#include <gtest/gtest.h>

#include <string>

#include <re.h>

#include "telephony/sip/heard_noise.h"

namespace {

using telephony::sip::SipDevice;

// A call's description with the line's formats, and the far end's offer
// read into it.
class Description {
 public:
  // Builds a local session with one audio stream on port 40000 and the line's formats added by
  // AddCodecFormats; copying is deleted because the destructor releases sdp_.
  explicit Description(const SipDevice& line) {
    sa_set_str(&addr_, "127.0.0.1", 0);
    EXPECT_EQ(sdp_session_alloc(&sdp_, &addr_), 0);
    EXPECT_EQ(sdp_media_add(&media_, sdp_, "audio", 40000, "RTP/AVP"), 0);
    EXPECT_EQ(telephony::sip::AddCodecFormats(media_, line), 0);
  }
  ~Description() { mem_deref(sdp_); }
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  // The far end's offer with `attributes` on its audio.
  void Offer(const std::string& attributes) {
    // Every offer carries PCMU as payload type 0, followed by the case's attribute lines, each
    // ending in CRLF.
    const std::string text =
        "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 30000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n" +
        attributes;
    ::mbuf* mb = mbuf_alloc(text.size());
    mbuf_write_str(mb, text.c_str());
    // Rewinds the buffer so sdp_decode reads from the start of the text just written; true marks
    // it as an offer.
    mb->pos = 0;
    EXPECT_EQ(sdp_decode(sdp_, mb, true), 0);
    mem_deref(mb);
  }
  std::string Ours() {
    ::mbuf* mb = nullptr;
    EXPECT_EQ(sdp_encode(&mb, sdp_, true), 0);
    // mb->end bytes, the encoded length, are copied out before the buffer is released.
    std::string text(reinterpret_cast<const char*>(mb->buf), mb->end);
    mem_deref(mb);
    return text;
  }
  ::sdp_media* Media() const { return media_; }

 private:
  ::sa addr_{};
  ::sdp_session* sdp_ = nullptr;
  ::sdp_media* media_ = nullptr;
};

TEST(SipCodec, TheOfferListsTheAccountsCodecsInOrderWithComfortNoise) {
  SipDevice line;
  line.codecs = {"PCMA", "G722", "PCMU"};
  Description d(line);
  const std::string offer = d.Ours();
  // Static payload types follow the account's order, PCMA 8, G722 9 and PCMU 0, and comfort noise
  // 13 is appended last.
  EXPECT_NE(offer.find("m=audio 40000 RTP/AVP 8 9 0 13\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=rtpmap:9 G722/8000\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=rtpmap:13 CN/8000\r\n"), std::string::npos) << offer;
  EXPECT_EQ(offer.find("ptime"), std::string::npos) << "20 ms goes without saying";

  // At the default 20 ms no ptime line is written; 40 ms adds one.
  line.ptimeMs = 40;
  Description longer(line);
  EXPECT_NE(longer.Ours().find("a=ptime:40\r\n"), std::string::npos) << longer.Ours();
}

TEST(SipCodec, SendsTheFarEndsPacketTimeWhenItCanElseTheAccounts) {
  struct Case {
    const char* attributes;
    int accountMs;
    int sentMs;
  };
  // The rules from the cases: with no attribute the account's time is sent; the far end's ptime is
  // used when it is a positive multiple of 10 (120 is taken, 240 is not); 25, 0 and non-numbers
  // fall back to the account's; maxptime caps the result, rounded down to a 10 ms step (45 gives
  // 40) and never below 10 (5 gives 10).
  const Case cases[] = {
      {"", 20, 20},
      {"", 30, 30},
      {"a=ptime:40\r\n", 20, 40},
      {"a=ptime:10\r\n", 30, 10},
      {"a=ptime:120\r\n", 20, 120},
      {"a=ptime:25\r\n", 30, 30},   // not a whole number of 10 ms steps
      {"a=ptime:240\r\n", 20, 20},  // longer than the line makes
      {"a=ptime:0\r\n", 20, 20},
      {"a=ptime:many\r\n", 20, 20},
      {"a=ptime:60\r\na=maxptime:40\r\n", 20, 40},
      {"a=maxptime:30\r\n", 60, 30},
      {"a=maxptime:45\r\n", 60, 40},  // to the step below
      {"a=maxptime:5\r\n", 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    SipDevice line;
    line.ptimeMs = c.accountMs;
    Description d(line);
    d.Offer(c.attributes);
    EXPECT_EQ(telephony::sip::SendPtimeMs(d.Media(), line), c.sentMs);
  }
}

TEST(SipCodec, ReceivedAudioIsDecodedByItsOwnPayloadType) {
  telephony::sip::CallCodec codec;
  // Select accepts only payloads that can be sent: 9 yes, 13 and 101 no.
  ASSERT_TRUE(codec.Select(9));
  EXPECT_FALSE(codec.Select(13)) << "comfort noise is not sent";
  EXPECT_FALSE(codec.Select(101));
  std::vector<std::int16_t> tone(320);
  // A square wave of period 16 samples: 8 at 4000, then 8 at -4000.
  for (std::size_t n = 0; n < tone.size(); ++n) tone[n] = static_cast<std::int16_t>(n % 16 < 8 ? 4000 : -4000);
  std::vector<std::uint8_t> coded;
  codec.Encode(tone, coded);
  EXPECT_EQ(coded.size(), tone.size()) << "a byte per 8 kHz sample";
  std::vector<std::int16_t> out;
  // Decode picks the decoder by each packet's own type, not by the selected codec, so the same
  // bytes decode under 0, 8 and 9, while 13 and 96 are refused.
  for (int type : {0, 8, 9}) {
    EXPECT_TRUE(codec.Decode(type, coded, out)) << type;
    EXPECT_EQ(out.size(), coded.size()) << type;
  }
  EXPECT_FALSE(codec.Decode(13, coded, out));
  EXPECT_FALSE(codec.Decode(96, coded, out));
}

TEST(HeardNoise, MakesNoiseForTheTimeThatPassedUntilStopped) {
  telephony::sip::HeardNoise noise;
  EXPECT_TRUE(noise.Take(100).empty()) << "no noise packet yet";
  noise.Start(40, 1000);
  // Take(now) yields 8 samples per millisecond since the last take: 1000 to 1020 is 20 ms, or 160
  // samples, and 1020 to 1050 is 240.
  EXPECT_EQ(noise.Take(1020).size(), 160u);
  EXPECT_EQ(noise.Take(1050).size(), 240u);
  // A new level keeps the stream's time.
  noise.Start(30, 1060);
  // 1050 to 1070 is 20 ms, or 160 samples, not the 10 ms since the restart at 1060.
  EXPECT_EQ(noise.Take(1070).size(), 160u);
  // A stalled loop gets a bounded amount.
  EXPECT_EQ(noise.Take(5000).size(), telephony::sip::HeardNoise::kMostMs * 8);
  noise.Stop();
  EXPECT_FALSE(noise.Running());
  // After Stop, Take returns nothing, as it did before the first Start.
  EXPECT_TRUE(noise.Take(5020).empty());
}

}  // namespace
