// What a SIP line does with input meant to hurt it: broken datagrams,
// oversized and hostile headers, offers it cannot play and calls for
// someone else. Each is turned away without harm and the line then takes
// a good call.
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

// A UDP socket of the test's own that speaks raw SIP to the line.
class RawSip {
 public:
  RawSip() {
    const LoopbackUdp bound = BindLoopbackUdp();
    fd_ = bound.fd;
    port_ = bound.port;
  }
  ~RawSip() { close(fd_); }

  void Send(const std::string& datagram, int to) const {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(to));
    sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  // The next datagram whose first line starts with prefix, or empty when
  // none came within the bound.
  std::string Receive(const std::string& prefix, int boundMs = 5000) const {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, boundMs) != 1) return {};
      std::string datagram(65536, '\0');
      const ssize_t n = recv(fd_, datagram.data(), datagram.size(), 0);
      if (n <= 0) return {};
      datagram.resize(static_cast<std::size_t>(n));
      if (datagram.rfind(prefix, 0) == 0) return datagram;
    }
  }

  // An INVITE from this socket; from is the whole From header's value.
  std::string Invite(int to, const std::string& user, const std::string& from, const std::string& body,
                     const std::string& extraHeaders = "") const {
    const std::string local = "127.0.0.1:" + std::to_string(port_);
    const std::string id = std::to_string(++calls_);
    return "INVITE sip:" + user + "@127.0.0.1:" + std::to_string(to) + " SIP/2.0\r\n" + "Via: SIP/2.0/UDP " + local +
           ";branch=z9hG4bK-raw" + id + "\r\n" + "From: " + from + ";tag=raw" + id + "\r\n" + "To: <sip:" + user +
           "@127.0.0.1>\r\n" + "Call-ID: raw-" + id + "@127.0.0.1\r\n" + "CSeq: 1 INVITE\r\n" + "Contact: <sip:666@" +
           local + ">\r\n" + "Max-Forwards: 70\r\n" + extraHeaders +
           (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  static std::string Offer(const std::string& formats, const std::string& rtpmaps) {
    return "v=0\r\no=eve 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40000 RTP/AVP " +
           formats + "\r\n" + rtpmaps;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  mutable int calls_ = 0;
};

class SipHostileInput : public SipCall {
 protected:
  // A good call still reaches the line and can be turned away.
  void ExpectTheLineStillTakesACall() {
    Sipp caller("uac_refused.xml", port_);
    ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << caller.Output();
    ASSERT_GT(lineDrop(static_cast<HCALL>(seen_.back().hDevice), nullptr, 0), 0);
    ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
    EXPECT_EQ(caller.Finish(), 0) << caller.Output();
  }

  RawSip raw_;
};

// The stack drops what it cannot parse (and says so on stderr); none of it
// may become a call or be accepted.
TEST_F(SipHostileInput, BrokenDatagramsNeverBecomeCalls) {
  std::string lying = raw_.Invite(port_, "bench", "<sip:666@127.0.0.1>", "v=0\r\n");
  lying.replace(lying.find("Content-Length: 5"), 17, "Content-Length: 9999");
  const std::string garbage[] = {
      std::string("\x00\x01\x02\xff not SIP at all\r\n\r\n", 24),
      "INVITE\r\n\r\n",
      "INVITE sip:bench@127.0.0.1 SIP/2.0\r\n\r\n",
      "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bKnone\r\nCSeq: 1 INVITE\r\n\r\n",
      // Claims more body than it carries.
      lying,
      "INVITE sip:bench@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK1\r\nCSeq: x INVITE\r\n"
      "Content-Length: -5\r\n\r\n",
      std::string(60000, 'A'),
  };
  for (const std::string& datagram : garbage) raw_.Send(datagram, port_);
  EXPECT_EQ(raw_.Receive("SIP/2.0 2", 300), "");
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_OFFERING), 0);
  ExpectTheLineStillTakesACall();
}

// The log says why; what the far end wrote reaches it without the control
// characters that would drive the terminal reading it.
TEST_F(SipHostileInput, CallsTheLineCannotTakeAreRefusedWithTheirReason) {
  testing::internal::CaptureStderr();
  struct Case {
    const char* what;
    std::string invite;
    std::string reply;
  };
  const std::string pcmu = RawSip::Offer("0", "a=rtpmap:0 PCMU/8000\r\n");
  const Case cases[] = {
      {"unknown codec",
       raw_.Invite(port_, "bench", "<sip:666@127.0.0.1>", RawSip::Offer("96", "a=rtpmap:96 opus/48000/2\r\n")),
       "SIP/2.0 488"},
      {"unreadable offer", raw_.Invite(port_, "bench", "<sip:666@127.0.0.1>", "m=audio x\r\nv=banana\r\n"),
       "SIP/2.0 488"},
      {"unknown user", raw_.Invite(port_, "nobody", "<sip:666@127.0.0.1>", pcmu), "SIP/2.0 404"},
      {"oversized user", raw_.Invite(port_, std::string(3000, '9'), "<sip:666@127.0.0.1>", pcmu), "SIP/2.0 404"},
      {"escapes in the user", raw_.Invite(port_, "\x1b]0;owned\x07eve", "<sip:666@127.0.0.1>", pcmu), "SIP/2.0 404"},
  };
  for (const Case& c : cases) {
    raw_.Send(c.invite, port_);
    EXPECT_NE(raw_.Receive(c.reply), "") << c.what;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("488: no common codec"), std::string::npos) << log;
  EXPECT_NE(log.find("404: no user"), std::string::npos) << log;
  EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos) << log;
  EXPECT_EQ(Count(LINE_CALLSTATE, LINECALLSTATE_OFFERING), 0);
  ExpectTheLineStillTakesACall();
}

// Whatever a caller puts in its name, the line gets at most a short,
// printable one.
TEST_F(SipHostileInput, HostileDisplayNameReachesTheLineCutAndClean) {
  const std::string pcmu = RawSip::Offer("0", "a=rtpmap:0 PCMU/8000\r\n");
  // Large, but within a datagram the stack reads whole.
  const std::string name = "\"Eve\x1b[2J\x07" + std::string(2000, 'x') + "\" <sip:666@127.0.0.1>";
  raw_.Send(raw_.Invite(port_, "bench", name, pcmu, "X-Junk: " + std::string(3000, 'j') + "\r\n"), port_);
  ASSERT_NE(raw_.Receive("SIP/2.0 180"), "");
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLINFO && (m.dwParam1 & LINECALLINFOSTATE_CALLERID);
  }));
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  std::vector<BYTE> block(4096);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = static_cast<DWORD>(block.size());
  ASSERT_EQ(lineGetCallInfo(call, info), 0);
  const std::string shown(reinterpret_cast<const char*>(block.data() + info->dwCallerIDNameOffset));
  EXPECT_LE(shown.size(), 64u);
  EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("Eve", 0), 0u) << shown;
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  EXPECT_NE(raw_.Receive("SIP/2.0 486"), "");
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  ExpectTheLineStillTakesACall();
}

}  // namespace
