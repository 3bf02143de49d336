// G.711 payloads of an RTP stream: payload type 0 (PCMU) and 8 (PCMA),
// one byte per sample.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace telephony::sip {

constexpr std::uint8_t kPcmu = 0;
constexpr std::uint8_t kPcma = 8;

bool IsG711(int payloadType);
// `out` gets one byte per sample; false for a payload type that is not G.711.
bool EncodeG711(int payloadType, std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);
bool DecodeG711(int payloadType, std::span<const std::uint8_t> payload, std::vector<std::int16_t>& out);

}  // namespace telephony::sip
