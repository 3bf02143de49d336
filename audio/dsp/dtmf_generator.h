// DTMF digits as 8 kHz 16-bit mono samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct dtmf_tx_state_s;

namespace audio::dsp {

struct DtmfShape {
  int onMs = 100;
  int offMs = 100;      // the gap after each digit
  int levelDbm0 = -10;  // of each of the two tones
};

// The digits a generator sounds, 0-9 * # A-D; anything else is dropped,
// since digits can come from a script or a far end.
std::string DtmfDigitsOf(std::string_view text);

class DtmfGenerator {
 public:
  // Out-of-range times and levels are brought into range (10 ms to 10 s,
  // -50 to 0 dBm0) rather than refused.
  explicit DtmfGenerator(const DtmfShape& shape = {});
  ~DtmfGenerator();
  DtmfGenerator(const DtmfGenerator&) = delete;
  DtmfGenerator& operator=(const DtmfGenerator&) = delete;

  // Queues the valid digits of `digits`; returns how many were taken, fewer
  // once the queue (128 digits) is full.
  std::size_t Add(std::string_view digits);
  // The next samples; returns how many are tone or gap, the rest of
  // `samples` is silence once the queue has run out.
  std::size_t Fill(std::span<std::int16_t> samples);

 private:
  dtmf_tx_state_s* state_ = nullptr;
};

// All of `digits`, each followed by its gap.
std::vector<std::int16_t> DtmfSamples(std::string_view digits, const DtmfShape& shape = {});

}  // namespace audio::dsp
