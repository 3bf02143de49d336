#include "audio/dsp/dtmf_generator.h"

#include <algorithm>
#include <array>

// The generator's header needs its library's base declarations first, so
// these stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/logging.h>
#include <spandsp/complex.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
// clang-format on

namespace audio::dsp {

std::string DtmfDigitsOf(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (std::string_view("0123456789*#ABCD").find(c) != std::string_view::npos) digits += c;
  return digits;
}

DtmfGenerator::DtmfGenerator(const DtmfShape& shape) : state_(dtmf_tx_init(nullptr)) {
  if (!state_) return;
  dtmf_tx_set_level(state_, std::clamp(shape.levelDbm0, -50, 0), 0);
  dtmf_tx_set_timing(state_, std::clamp(shape.onMs, 10, 10000), std::clamp(shape.offMs, 10, 10000));
}

DtmfGenerator::~DtmfGenerator() {
  if (state_) dtmf_tx_free(state_);
}

std::size_t DtmfGenerator::Add(std::string_view digits) {
  const std::string valid = DtmfDigitsOf(digits);
  // The library reads an empty string up to a terminator it may not find.
  if (!state_ || valid.empty()) return 0;
  // The library answers with how many it could not take.
  const int left = dtmf_tx_put(state_, valid.data(), static_cast<int>(valid.size()));
  return valid.size() - std::clamp<std::size_t>(static_cast<std::size_t>(std::max(left, 0)), 0, valid.size());
}

std::size_t DtmfGenerator::Fill(std::span<std::int16_t> samples) {
  const int made = state_ ? dtmf_tx(state_, samples.data(), static_cast<int>(samples.size())) : 0;
  const auto n = static_cast<std::size_t>(std::max(made, 0));
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(n), samples.end(), std::int16_t{0});
  return n;
}

std::vector<std::int16_t> DtmfSamples(std::string_view digits, const DtmfShape& shape) {
  DtmfGenerator generator(shape);
  const std::string valid = DtmfDigitsOf(digits);
  std::vector<std::int16_t> out;
  std::array<std::int16_t, 160> block{};
  // A batch at a time, each sounded to its end, keeps well inside the
  // generator's queue.
  constexpr std::size_t kBatch = 64;
  for (std::size_t i = 0; i < valid.size(); i += kBatch) {
    if (generator.Add(std::string_view(valid).substr(i, kBatch)) == 0) break;
    for (std::size_t n = 1; n > 0;) {
      n = generator.Fill(block);
      out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  return out;
}

}  // namespace audio::dsp
