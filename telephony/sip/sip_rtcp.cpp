#include "telephony/sip/sip_rtcp.h"

#include <algorithm>

#include "telephony/sip/call_quality_board.h"

namespace telephony::sip {
namespace {

// The stream's clock: G.711 and telephone events both count 8000 per second.
constexpr std::uint32_t kClockRate = 8000;
// How often the figures that move with every packet (sent, received, our
// jitter) reach the board between reports.
constexpr std::uint64_t kPublishMs = 1000;

std::uint32_t Clamped(long long value) { return static_cast<std::uint32_t>(std::max(0LL, value)); }

}  // namespace

void RtcpFollowMux(::sdp_media* media) {
  if (media && sdp_media_rattr(media, "rtcp-mux")) (void)sdp_media_set_lattr(media, true, "rtcp-mux", nullptr);
}

CallRtcp::CallRtcp() { tmr_init(&tick_); }

CallRtcp::~CallRtcp() { tmr_cancel(&tick_); }

void CallRtcp::Start(struct ::rtp_sock* rtp, const ::sdp_media* media, CallKey call, CallQualityBoard& board) {
  if (rtp_ || !rtp || !media) return;
  rtp_ = rtp;
  board_ = &board;
  call_ = call;
  rtcp_set_srate(rtp, kClockRate, kClockRate);
  ::sa peer{};
  const bool mux = sdp_media_rattr(media, "rtcp-mux") != nullptr;
  if (mux) {
    peer = *sdp_media_raddr(media);
  } else {
    sdp_media_raddr_rtcp(media, &peer);
  }
  rtcp_enable_mux(rtp, mux);
  // A far end with no address for its audio hears no reports either; ours
  // still count what arrives.
  if (sa_isset(&peer, SA_ALL)) rtcp_start(rtp, "telmora", &peer);
  Publish();
  tmr_start(&tick_, kPublishMs, OnTick, this);
}

void CallRtcp::Heard(std::uint32_t ssrc) { heardSsrc_ = ssrc; }

void CallRtcp::Report(const ::rtcp_msg& msg) {
  if (!rtp_) return;
  const ::rtcp_rr* blocks = nullptr;
  if (msg.hdr.pt == RTCP_SR) blocks = msg.r.sr.rrv;
  if (msg.hdr.pt == RTCP_RR) blocks = msg.r.rr.rrv;
  if (!blocks) return;
  const std::uint32_t ours = rtp_sess_ssrc(rtp_);
  for (unsigned i = 0; i < msg.hdr.count; ++i) {
    if (blocks[i].ssrc != ours) continue;
    const ReportBlock block{blocks[i].lost, blocks[i].jitter, blocks[i].lsr, blocks[i].dlsr};
    const FarReport report = ReadReportBlock(block, NtpMiddleNow(), kClockRate);
    far_ = report;
    // A report that echoes no sender report of ours keeps the last round trip.
    if (report.roundTripUs) roundTripUs_ = report.roundTripUs;
  }
  Publish();
}

void CallRtcp::End() {
  if (!rtp_) return;
  tmr_cancel(&tick_);
  Publish();
  board_->End(call_);
  rtp_ = nullptr;
}

void CallRtcp::OnTick(void* arg) {
  auto& self = *static_cast<CallRtcp*>(arg);
  self.Publish();
  tmr_start(&self.tick_, kPublishMs, OnTick, &self);
}

void CallRtcp::Publish() {
  CallQuality q;
  struct ::rtcp_stats stats {};
  // The far end's SSRC names its member; before any packet of it, only
  // what we sent is known.
  const bool haveStats = heardSsrc_ && rtcp_stats(rtp_, *heardSsrc_, &stats) == 0;
  if (haveStats) {
    q.packetsReceived = stats.rx.sent;
    q.packetsLost = Clamped(stats.rx.lost);
    q.jitterUs = stats.rx.jit;
  }
  q.packetsSent = sent_;
  if (far_) {
    q.farPacketsLost = far_->lost;
    q.farJitterUs = far_->jitterUs;
  }
  q.roundTripUs = roundTripUs_;
  board_->Put(call_, q);
}

}  // namespace telephony::sip
