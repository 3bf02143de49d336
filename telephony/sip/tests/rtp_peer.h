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
    const ssize_t n = recv(fd_, b, sizeof b, 0);
    if (n < 12 || (b[0] >> 6) != 2) return std::nullopt;
    const std::size_t header = 12 + 4 * (b[0] & 0x0F);
    return Packet{(b[1] & 0x80) != 0, b[1] & 0x7F, static_cast<std::uint16_t>(b[2] << 8 | b[3]),
                  static_cast<std::uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7],
                  std::vector<std::uint8_t>(b + std::min<std::size_t>(header, n), b + n)};
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace siptest
