// A call's RTCP: the reports libre sends for the call's RTP socket (every
// ~5 s, to the far end's RTCP address, or its RTP port when it asked for
// rtcp-mux), and what the far end's reports say about our stream. The
// figures go on the provider's board, where lineGetCallStatus reads them.
// Only the loop thread calls these.
#pragma once

#include <cstdint>
// Before libre's header: what it defines breaks <optional> when that comes
// after it.
#include <optional>

#include <re.h>

#include "telephony/call_quality.h"
#include "telephony/line_provider.h"
#include "telephony/sip/report_block.h"

namespace telephony::sip {

class CallQualityBoard;

// Our description answers a far end's offer of rtcp-mux with rtcp-mux.
void RtcpFollowMux(::sdp_media* media);

class CallRtcp {
 public:
  CallRtcp();
  ~CallRtcp();
  CallRtcp(const CallRtcp&) = delete;
  CallRtcp& operator=(const CallRtcp&) = delete;

  // Starts reports to the far end the agreed description names; later calls
  // (a new offer) change nothing.
  void Start(struct ::rtp_sock* rtp, const ::sdp_media* media, CallKey call, CallQualityBoard& board);
  // The SSRC of the far end's audio, whose reception we measure.
  void Heard(std::uint32_t ssrc);
  // An RTP packet of ours went out.
  void Sent() { ++sent_; }
  void Report(const ::rtcp_msg& msg);
  // Final figures, before the socket goes.
  void End();

 private:
  static void OnTick(void* arg);
  void Publish();

  struct ::rtp_sock* rtp_ = nullptr;
  CallQualityBoard* board_ = nullptr;
  CallKey call_ = 0;
  std::uint32_t sent_ = 0;
  std::optional<std::uint32_t> heardSsrc_;
  std::optional<FarReport> far_;
  std::optional<std::uint32_t> roundTripUs_;
  ::tmr tick_{};  // figures that change with every packet are published on it
};

}  // namespace telephony::sip
