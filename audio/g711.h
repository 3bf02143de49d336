// G.711 companding, one byte per 8 kHz sample: the telephone audio that WAV
// files and RTP streams carry, decoded and encoded in this one place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace audio {

enum class G711Law { Mulaw, Alaw };

std::int16_t AlawToLinear(std::uint8_t code);
std::int16_t MulawToLinear(std::uint8_t code);
std::uint8_t LinearToAlaw(std::int16_t sample);
std::uint8_t LinearToMulaw(std::int16_t sample);

// `out` gets one entry per input entry.
void EncodeG711(G711Law law, std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);
void DecodeG711(G711Law law, std::span<const std::uint8_t> codes, std::vector<std::int16_t>& out);

// The static RTP payload types of G.711.
constexpr std::uint8_t kPcmuPayloadType = 0;
constexpr std::uint8_t kPcmaPayloadType = 8;

// None for a payload type that is not G.711 (comfort noise, DTMF events, a
// dynamic type).
std::optional<G711Law> G711LawOfPayloadType(int payloadType);

}  // namespace audio
