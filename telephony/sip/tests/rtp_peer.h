// A socket of the test's own as the far end's audio, for calls whose offer
// names its port: what the line sends, packet by packet.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "telephony/sip/tests/sip_fixture.h"

namespace siptest {

// The far end's audio socket for a call whose offer names its port.
class RtpPeer {
 public:
  struct Packet {
    bool marker;
    int payloadType;
    std::uint16_t seq;
    std::uint32_t timestamp;
    std::vector<std::uint8_t> payload;
  };
  RtpPeer() {
    const LoopbackUdp bound = BindLoopbackUdp();
    fd_ = bound.fd;
    port_ = bound.port;
  }
  ~RtpPeer() { close(fd_); }
  int Port() const { return port_; }
  // The next packet, or none within the bound.
  std::optional<Packet> Next(int boundMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, boundMs) != 1) return std::nullopt;
    std::uint8_t b[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(fd_, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n > 0) from_ = from;
    if (n < 12 || (b[0] >> 6) != 2) return std::nullopt;
    const std::size_t header = 12 + 4 * (b[0] & 0x0F);
    return Packet{(b[1] & 0x80) != 0, b[1] & 0x7F, static_cast<std::uint16_t>(b[2] << 8 | b[3]),
                  static_cast<std::uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7],
                  std::vector<std::uint8_t>(b + std::min<std::size_t>(header, n), b + n)};
  }

  // Sends an RTP packet back to where the last one came from (the line's
  // RTP socket); false before anything came.
  bool Send(int payloadType, bool marker, std::uint16_t seq, std::uint32_t timestamp, std::uint32_t ssrc,
            const std::vector<std::uint8_t>& payload) {
    if (from_.sin_port == 0) return false;
    std::vector<std::uint8_t> b = {0x80,
                                   static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F)),
                                   static_cast<std::uint8_t>(seq >> 8),
                                   static_cast<std::uint8_t>(seq),
                                   static_cast<std::uint8_t>(timestamp >> 24),
                                   static_cast<std::uint8_t>(timestamp >> 16),
                                   static_cast<std::uint8_t>(timestamp >> 8),
                                   static_cast<std::uint8_t>(timestamp),
                                   static_cast<std::uint8_t>(ssrc >> 24),
                                   static_cast<std::uint8_t>(ssrc >> 16),
                                   static_cast<std::uint8_t>(ssrc >> 8),
                                   static_cast<std::uint8_t>(ssrc)};
    b.insert(b.end(), payload.begin(), payload.end());
    return sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&from_), sizeof from_) ==
           static_cast<ssize_t>(b.size());
  }

 private:
  sockaddr_in from_{};
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace siptest
