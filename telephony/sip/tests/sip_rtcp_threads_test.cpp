// A SIP call's RTCP, as the line API shows it: the figures behind
// lineGetCallStatus against a far end of the test's own (exact reports,
// RTCP on the RTP port) and against baresip (a real phone's reports).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "telephony/sip/tests/baresip_peer.h"
#include "telephony/sip/tests/heard_audio.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using namespace siptest;

constexpr int kReportBoundMs = 30000;  // both ends report about every 5 s

// The call's quality record, or none when its status carries none.
std::optional<LINECALLQUALITY> QualityOf(HCALL call) {
  std::vector<BYTE> block(512);
  auto* status = reinterpret_cast<LINECALLSTATUS*>(block.data());
  status->dwTotalSize = static_cast<DWORD>(block.size());
  if (lineGetCallStatus(call, status) != 0) return std::nullopt;
  if (status->dwDevSpecificSize < sizeof(LINECALLQUALITY)) return std::nullopt;
  LINECALLQUALITY q;
  std::memcpy(&q, block.data() + status->dwDevSpecificOffset, sizeof q);
  if (q.dwVersion != LINECALLQUALITY_VERSION) return std::nullopt;
  return q;
}

class CallRtcp : public SipCall {
 protected:
  // Reads the call's record each time the line's figures change, until all
  // of `known` is known; the last record read.
  std::optional<LINECALLQUALITY> WaitKnown(HCALL call, DWORD known) {
    std::uint64_t seen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReportBoundMs);
    std::optional<LINECALLQUALITY> q;
    while (std::chrono::steady_clock::now() < until) {
      q = QualityOf(call);
      if (q && (q->dwKnown & known) == known) return q;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      seen = provider_->WaitCallQualityChange(seen, static_cast<int>(std::max<long long>(1, left.count())));
    }
    return q;
  }
};

// The far end's media socket: RTP and RTCP on one port, as rtcp-mux has it.
class MuxPeer {
 public:
  MuxPeer() {
    const LoopbackUdp bound = BindLoopbackUdp();
    fd_ = bound.fd;
    port_ = bound.port;
  }
  ~MuxPeer() { close(fd_); }
  int Port() const { return port_; }

  // The next datagram and where it came from, or none within the bound.
  std::optional<std::vector<std::uint8_t>> Next(int boundMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, boundMs) != 1) return std::nullopt;
    std::vector<std::uint8_t> b(2048);
    socklen_t len = sizeof line_;
    const ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&line_), &len);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<std::size_t>(n));
    return b;
  }
  // To the line's media socket (known once something came from it).
  void Send(const std::vector<std::uint8_t>& bytes) {
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&line_), sizeof line_);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  sockaddr_in line_{};
};

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

constexpr std::uint32_t kPeerSsrc = 0x5EE0F00D;

std::vector<std::uint8_t> RtpPacket(std::uint16_t seq) {
  std::vector<std::uint8_t> b = {0x80, 0, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq)};
  Put32(b, std::uint32_t{seq} * 160);
  Put32(b, kPeerSsrc);
  b.insert(b.end(), 160, 0xFF);  // PCMU silence
  return b;
}

// A receiver report about the line's stream.
std::vector<std::uint8_t> ReceiverReport(std::uint32_t lineSsrc, std::uint32_t lost, std::uint32_t jitter,
                                         std::uint32_t lsr) {
  std::vector<std::uint8_t> b = {0x81, 201, 0, 7};
  Put32(b, kPeerSsrc);
  Put32(b, lineSsrc);
  Put32(b, (25u << 24) | (lost & 0xFFFFFF));  // fraction, cumulative lost
  Put32(b, 1000);                             // highest sequence number
  Put32(b, jitter);
  Put32(b, lsr);
  Put32(b, 0);  // answered at once: the whole delay is the round trip
  return b;
}

// The far end offers rtcp-mux: the line's answer takes it up (SIPp fails
// the call otherwise), the line's reports arrive on the far end's RTP port
// and its reports are read from the line's. What the line counts
// of the far end's stream, and what the far end says of the line's, come
// through exactly; the round trip is known once the far end has echoed a
// sender report of the line's; and the figures stay on the handle, frozen,
// after the call has ended.
TEST_F(CallRtcp, ReportsShareTheRtpPortAndTheirFiguresReachTheCallStatus) {
  MuxPeer peer;
  Sipp sipp("uac_rtcp_mux.xml", port_, "bench", {"-key", "peer_port", std::to_string(peer.Port())});
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  // The line sends while a tone sounds, and only a sender gets a round trip.
  ASSERT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 20000, 0, nullptr), 0);

  // The far end's stream: 100 to 109 without 103 and 105.
  bool first = true;
  std::optional<std::uint32_t> lineSsrc;
  std::uint32_t lsr = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReportBoundMs);
  while (!lineSsrc && std::chrono::steady_clock::now() < until) {
    const auto got = peer.Next(kReportBoundMs);
    ASSERT_TRUE(got) << "nothing from the line";
    if (first) {
      for (std::uint16_t seq = 100; seq < 110; ++seq)
        if (seq != 103 && seq != 105) peer.Send(RtpPacket(seq));
      first = false;
    }
    // A sender report: RTCP type 200 in the second byte, where RTP has its
    // marker and payload type.
    if (got->size() >= 28 && (*got)[1] == 200) {
      lineSsrc = Get32(*got, 4);
      lsr = Get32(*got, 8) << 16 | Get32(*got, 12) >> 16;
    }
  }
  ASSERT_TRUE(lineSsrc) << "no sender report on the RTP port";
  peer.Send(ReceiverReport(*lineSsrc, 7, 80, lsr));

  const DWORD all =
      LINECALLQUALITY_SENT | LINECALLQUALITY_RECEIVED | LINECALLQUALITY_FARREPORT | LINECALLQUALITY_ROUNDTRIP;
  const auto q = WaitKnown(call, all);
  ASSERT_TRUE(q);
  ASSERT_EQ(q->dwKnown, all);
  EXPECT_EQ(q->dwSize, sizeof(LINECALLQUALITY));
  EXPECT_GT(q->dwPacketsSent, 0u);
  EXPECT_EQ(q->dwPacketsReceived, 8u);
  EXPECT_EQ(q->dwPacketsLost, 2u);
  EXPECT_EQ(q->dwFarPacketsLost, 7u);
  EXPECT_EQ(q->dwFarJitterUs, 10000u);  // 80 of the 8 kHz clock
  EXPECT_LT(q->dwRoundTripUs, 1'000'000u);

  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  const auto last = QualityOf(call);
  ASSERT_TRUE(last) << "the figures went with the call";
  EXPECT_EQ(last->dwPacketsReceived, 8u);
  EXPECT_EQ(last->dwFarPacketsLost, 7u);
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// A real phone's reports: with both ends sending, each reports on the
// other's stream, and the line learns the round trip from the phone's.
TEST_F(CallRtcp, APhonesReportsMakeEveryFigureKnown) {
  if (!HaveBaresip()) GTEST_SKIP() << "baresip is not installed";
  // The phone speaks only from a file, and hangs up when it ends: longer
  // than the wait.
  const std::filesystem::path voice =
      std::filesystem::temp_directory_path() / ("telmora-rtcp-voice-" + std::to_string(getpid()) + ".wav");
  WriteWav(voice, TestSignal(0, 1000, kReportBoundMs + 10000));
  PhoneSetup setup;
  setup.source = voice.string();
  Baresip phone(setup);
  ASSERT_TRUE(phone.Ready()) << phone.Output();
  ASSERT_TRUE(phone.Command("/dial sip:bench@127.0.0.1:" + std::to_string(port_)));
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << phone.Output();
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(phone.WaitFor("Call established")) << phone.Output();
  ASSERT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 30000, 0, nullptr), 0);

  const DWORD all =
      LINECALLQUALITY_SENT | LINECALLQUALITY_RECEIVED | LINECALLQUALITY_FARREPORT | LINECALLQUALITY_ROUNDTRIP;
  const auto q = WaitKnown(call, all);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->dwKnown, all) << phone.Output();
  EXPECT_GT(q->dwPacketsSent, 0u);
  EXPECT_GT(q->dwPacketsReceived, 0u);
  // Nothing is lost on the loopback address.
  EXPECT_EQ(q->dwPacketsLost, 0u);
  EXPECT_EQ(q->dwFarPacketsLost, 0u);
  EXPECT_LT(q->dwRoundTripUs, 1'000'000u);

  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE));
  EXPECT_EQ(lineDeallocateCall(call), 0);
  std::filesystem::remove(voice);
}

}  // namespace
