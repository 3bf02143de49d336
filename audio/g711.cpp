/*
 * Thin wrappers over the spandsp G.711 conversions, one sample at a time, plus whole-span encode
 * and decode and the mapping from RTP payload type to law.
 */
#include "audio/g711.h"

// The codec's header needs its library's base declarations first, so these
// stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
// clang-format on

namespace audio {

std::int16_t AlawToLinear(std::uint8_t code) { return alaw_to_linear(code); }

std::int16_t MulawToLinear(std::uint8_t code) { return ulaw_to_linear(code); }

std::uint8_t LinearToAlaw(std::int16_t sample) { return linear_to_alaw(sample); }

std::uint8_t LinearToMulaw(std::int16_t sample) { return linear_to_ulaw(sample); }

void EncodeG711(G711Law law, std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  // Resized, not appended to: earlier contents are overwritten, and an empty input leaves out
  // empty.
  out.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    out[i] = law == G711Law::Mulaw ? LinearToMulaw(samples[i]) : LinearToAlaw(samples[i]);
}

void DecodeG711(G711Law law, std::span<const std::uint8_t> codes, std::vector<std::int16_t>& out) {
  out.resize(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i)
    out[i] = law == G711Law::Mulaw ? MulawToLinear(codes[i]) : AlawToLinear(codes[i]);
}

std::optional<G711Law> G711LawOfPayloadType(int payloadType) {
  // Only static types 0 and 8 map. Every other number, dynamic types included, gives nullopt.
  if (payloadType == kPcmuPayloadType) return G711Law::Mulaw;
  if (payloadType == kPcmaPayloadType) return G711Law::Alaw;
  return std::nullopt;
}

}  // namespace audio
