// The keys travel in the session description (RFC 4568), so they are only
// as secret as the signalling: a line that uses SRTP should use TLS too.
// Each call gets a fresh key from the system's random source; the far
// end's key is taken from the first of its crypto lines the line can use.
// Packets are protected at the RTP socket itself (a libre UDP helper), so
// the media code sends and receives plain RTP and never sees a packet that
// failed its check: those are dropped here and counted.
#include "telephony/sip/sip_srtp.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "telephony/sip/sdes.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {

struct CallSrtp {
  const SipDevice* config = nullptr;
  CryptoAttribute local;  // the line's key, as offered or answered
  std::optional<CryptoAttribute> remote;
  std::optional<CryptoAttribute> applied;  // the far end's key the contexts use
  ::srtp* tx = nullptr;
  ::srtp* rx = nullptr;
  ::udp_helper* rtpHelper = nullptr;
  ::udp_helper* rtcpHelper = nullptr;
  unsigned long failed = 0;      // RTP packets that failed their check
  unsigned long failedRtcp = 0;  // ... and RTCP ones (a phone's first report may be plain)

  ~CallSrtp() {
    mem_deref(rtpHelper);
    mem_deref(rtcpHelper);
    mem_deref(tx);
    mem_deref(rx);
    if (failed || failedRtcp)
      Log(*config, "SRTP: dropped " + std::to_string(failed) + " RTP and " + std::to_string(failedRtcp) +
                       " RTCP packets that failed authentication");
  }
};

void CallSrtpRelease::operator()(CallSrtp* srtp) const { delete srtp; }

namespace {

// Layer of the helper on the socket: below anything else that might hook it.
constexpr int kSrtpLayer = 10;
constexpr const char* kAttribute = "crypto";

::srtp_suite SuiteOf(CryptoSuite suite) {
  return suite == CryptoSuite::AesCm128HmacSha1_32 ? SRTP_AES_CM_128_HMAC_SHA1_32 : SRTP_AES_CM_128_HMAC_SHA1_80;
}

bool IsRtcp(const ::mbuf* mb) {
  if (mbuf_get_left(mb) < 2) return false;
  const std::uint8_t type = mbuf_buf(mb)[1] & 0x7F;
  return type >= 64 && type <= 95;  // 192-223 without the marker bit
}

bool OnSend(int* err, ::sa*, ::mbuf* mb, void* arg) {
  auto& s = *static_cast<CallSrtp*>(arg);
  if (s.tx) *err = IsRtcp(mb) ? srtcp_encrypt(s.tx, mb) : srtp_encrypt(s.tx, mb);
  return false;
}

bool OnReceive(::sa*, ::mbuf* mb, void* arg) {
  auto& s = *static_cast<CallSrtp*>(arg);
  if (!s.rx) return true;
  if (IsRtcp(mb)) {
    if (srtcp_decrypt(s.rx, mb) == 0) return false;
    ++s.failedRtcp;
    return true;
  }
  const int err = srtp_decrypt(s.rx, mb);
  if (!err) return false;
  if (s.failed++ == 0)
    Log(*s.config, std::string("SRTP: dropped a packet that failed authentication: ") + std::strerror(err));
  return true;
}

bool OnRtcpSend(int* err, ::sa*, ::mbuf* mb, void* arg) {
  auto& s = *static_cast<CallSrtp*>(arg);
  if (s.tx) *err = srtcp_encrypt(s.tx, mb);
  return false;
}

bool OnRtcpReceive(::sa*, ::mbuf* mb, void* arg) {
  auto& s = *static_cast<CallSrtp*>(arg);
  if (s.rx && !srtcp_decrypt(s.rx, mb)) return false;
  ++s.failedRtcp;
  return true;
}

struct Pick {
  std::optional<CryptoAttribute> found;
  std::optional<unsigned> tag;  // only this tag (an answer names ours)
  bool any = false;             // a crypto line was there at all
};

bool OnCrypto(const char*, const char* value, void* arg) {
  auto& pick = *static_cast<Pick*>(arg);
  pick.any = true;
  if (!value) return false;
  const auto attribute = ParseCrypto(value);
  if (!attribute || (pick.tag && attribute->tag != *pick.tag)) return false;
  pick.found = attribute;
  return true;
}

Pick Find(const Call& call, std::optional<unsigned> tag) {
  Pick pick;
  pick.tag = tag;
  (void)sdp_media_rattr_apply(call.media, kAttribute, OnCrypto, &pick);
  return pick;
}

}  // namespace

const char* SrtpProfile(const Call& call) {
  return call.line->config->srtp == SrtpMode::Mandatory ? "RTP/SAVP" : "RTP/AVP";
}

int SrtpOffer(Call& call) {
  const SipDevice& d = *call.line->config;
  if (d.srtp == SrtpMode::Off) return 0;
  auto srtp = std::unique_ptr<CallSrtp, CallSrtpRelease>(new CallSrtp);
  srtp->config = &d;
  if (!FreshKey(srtp->local)) return EIO;
  // An offer in either profile is answered in its own.
  int err = sdp_media_set_alt_protos(call.media, 2, "RTP/AVP", "RTP/SAVP");
  if (!err) err = sdp_media_set_lattr(call.media, true, kAttribute, "%s", FormatCrypto(srtp->local).c_str());
  if (err) return err;
  call.srtp = std::move(srtp);
  return 0;
}

std::string SrtpTakeOffer(Call& call) {
  if (!call.srtp) return {};
  CallSrtp& s = *call.srtp;
  const Pick pick = Find(call, std::nullopt);
  if (!pick.found) {
    if (s.config->srtp == SrtpMode::Mandatory)
      return pick.any ? "the offer has no crypto line the line can use (srtp is mandatory)"
                      : "the offer is not encrypted (srtp is mandatory)";
    // Plain it is: the answer carries no key.
    sdp_media_del_lattr(call.media, kAttribute);
    s.remote.reset();
    return {};
  }
  s.remote = pick.found;
  s.local.tag = pick.found->tag;
  s.local.suite = pick.found->suite;
  if (sdp_media_set_lattr(call.media, true, kAttribute, "%s", FormatCrypto(s.local).c_str()))
    return "cannot answer its crypto line";
  return {};
}

std::string SrtpTakeAnswer(Call& call) {
  if (!call.srtp) return {};
  CallSrtp& s = *call.srtp;
  const Pick pick = Find(call, s.local.tag);
  if (pick.found && pick.found->suite == s.local.suite) {
    s.remote = pick.found;
    return {};
  }
  s.remote.reset();
  if (pick.any) return "the far end answered our crypto line with one the line cannot use";
  if (s.config->srtp == SrtpMode::Mandatory) return "the far end answered without encryption (srtp is mandatory)";
  sdp_media_del_lattr(call.media, kAttribute);
  return {};
}

void SrtpStart(Call& call, void* rtpSocket, void* rtcpSocket) {
  if (!call.srtp || !call.srtp->remote) return;
  CallSrtp& s = *call.srtp;
  const bool same = s.applied && s.applied->suite == s.remote->suite && s.applied->keySalt == s.remote->keySalt;
  if (!same) {
    ::srtp* tx = nullptr;
    ::srtp* rx = nullptr;
    int err = srtp_alloc(&tx, SuiteOf(s.local.suite), s.local.keySalt.data(), s.local.keySalt.size(), 0);
    if (!err) err = srtp_alloc(&rx, SuiteOf(s.remote->suite), s.remote->keySalt.data(), s.remote->keySalt.size(), 0);
    if (err) {
      mem_deref(tx);
      mem_deref(rx);
      Log(*s.config, std::string("SRTP: cannot key the call: ") + std::strerror(err));
      return;
    }
    // The old contexts go when the new ones are ready; only one direction
    // of keys may have changed, but the stream restarts either way.
    mem_deref(s.tx);
    mem_deref(s.rx);
    s.tx = tx;
    s.rx = rx;
    s.applied = s.remote;
  }
  if (!s.rtpHelper && rtpSocket)
    (void)udp_register_helper(&s.rtpHelper, static_cast<::udp_sock*>(rtpSocket), kSrtpLayer, OnSend, OnReceive, &s);
  if (!s.rtcpHelper && rtcpSocket && rtcpSocket != rtpSocket)
    (void)udp_register_helper(&s.rtcpHelper, static_cast<::udp_sock*>(rtcpSocket), kSrtpLayer, OnRtcpSend,
                              OnRtcpReceive, &s);
}

std::string SrtpRefusal(const Call& call, int statusCode) {
  if (!call.srtp || (statusCode != 488 && statusCode != 606)) return {};
  return call.line->config->srtp == SrtpMode::Mandatory
             ? "the far end refused our encrypted offer (RTP/SAVP with a crypto line; srtp is mandatory)"
             : "the far end refused our offer with its crypto line";
}

}  // namespace telephony::sip
