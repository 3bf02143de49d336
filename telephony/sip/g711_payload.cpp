#include "telephony/sip/g711_payload.h"

// The codec's header needs its library's base declarations first, so these
// stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
// clang-format on

namespace telephony::sip {

bool IsG711(int payloadType) { return payloadType == kPcmu || payloadType == kPcma; }

bool EncodeG711(int payloadType, std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  if (!IsG711(payloadType)) return false;
  out.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = payloadType == kPcmu ? linear_to_ulaw(samples[i]) : linear_to_alaw(samples[i]);
  return true;
}

bool DecodeG711(int payloadType, std::span<const std::uint8_t> payload, std::vector<std::int16_t>& out) {
  if (!IsG711(payloadType)) return false;
  out.resize(payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i)
    out[i] = payloadType == kPcmu ? ulaw_to_linear(payload[i]) : alaw_to_linear(payload[i]);
  return true;
}

}  // namespace telephony::sip
