// G.722 at 64 kbit/s for the bench's 8 kHz audio. The codec samples at
// 16 kHz, but the bench's wave devices and recorder carry 8 kHz; the
// library's 8 kHz mode codes that audio as the codec's lower sub-band
// (0-4 kHz), which is all an 8 kHz signal holds. It needs no resampler, adds
// no delay, and one 8 kHz sample is one byte on the wire, as with G.711. A
// 16 kHz far end hears the voice band, and its upper band (4-7 kHz) is
// dropped on the way in, which 8 kHz could not hold anyway.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct g722_encode_state_s;
struct g722_decode_state_s;

namespace audio {

// Static, with an 8000 Hz RTP clock although the codec samples at 16 kHz.
constexpr std::uint8_t kG722PayloadType = 9;

// The coders keep state from packet to packet (it is ADPCM): one of each per
// stream.
class G722Encoder {
 public:
  G722Encoder();
  ~G722Encoder();
  G722Encoder(const G722Encoder&) = delete;
  G722Encoder& operator=(const G722Encoder&) = delete;
  // `out` gets one byte per 8 kHz sample.
  void Encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);

 private:
  g722_encode_state_s* state_;
};

class G722Decoder {
 public:
  G722Decoder();
  ~G722Decoder();
  G722Decoder(const G722Decoder&) = delete;
  G722Decoder& operator=(const G722Decoder&) = delete;
  // `out` gets one 8 kHz sample per byte.
  void Decode(std::span<const std::uint8_t> codes, std::vector<std::int16_t>& out);
  // A new stream (another source) starts from the codec's rest state.
  void Reset();

 private:
  g722_decode_state_s* state_;
};

}  // namespace audio
