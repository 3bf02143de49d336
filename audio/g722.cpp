/*
 * Owns one spandsp G.722 state per coder object, in the library's 8 kHz mode. Each call continues
 * the ADPCM state left by the previous one.
 */
#include "audio/g722.h"

#include <new>

// The codec's header needs its library's base declarations first.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/g722.h>
// clang-format on

namespace audio {
namespace {

// The bit rate handed to the library's init calls.
constexpr int kRate = 64000;

}  // namespace

// A null state argument makes the library allocate one. A null result is thrown as bad_alloc, so a
// constructed coder always holds a state.
G722Encoder::G722Encoder() : state_(g722_encode_init(nullptr, kRate, G722_SAMPLE_RATE_8000)) {
  if (!state_) throw std::bad_alloc();
}

G722Encoder::~G722Encoder() { g722_encode_free(state_); }

void G722Encoder::Encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
  out.resize(samples.size());
  // The output is sized to one byte per input sample first, since the 8 kHz mode writes that many.
  // The library returns the count actually written.
  const int n = g722_encode(state_, out.data(), samples.data(), static_cast<int>(samples.size()));
  // A negative count from the library leaves out empty.
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
}

G722Decoder::G722Decoder() : state_(g722_decode_init(nullptr, kRate, G722_SAMPLE_RATE_8000)) {
  if (!state_) throw std::bad_alloc();
}

G722Decoder::~G722Decoder() { g722_decode_free(state_); }

void G722Decoder::Decode(std::span<const std::uint8_t> codes, std::vector<std::int16_t>& out) {
  out.resize(codes.size());
  const int n = g722_decode(state_, out.data(), codes.data(), static_cast<int>(codes.size()));
  out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
}

// Passing the existing state initialises it in place, reusing the allocation. The returned pointer
// is that same state.
void G722Decoder::Reset() { (void)g722_decode_init(state_, kRate, G722_SAMPLE_RATE_8000); }

}  // namespace audio
