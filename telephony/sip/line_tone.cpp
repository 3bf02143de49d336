#include "telephony/sip/line_tone.h"

#include <algorithm>

#include "telephony/tapi_constants.h"

// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/tone_generate.h>
// clang-format on

namespace telephony::sip {
namespace {

struct Shape {
  int f1, f2;     // Hz; f2 0 for a single frequency
  int on1, off1;  // cadence in ms; no off time: a steady tone
  int on2, off2;
};

// North American call progress tones, and a plain beep at the level a
// modem's beep has: loud enough to hear, far from clipping.
Shape ShapeOf(DWORD toneMode) {
  switch (toneMode) {
    case LINETONEMODE_BUSY:
      return {480, 620, 500, 500, 0, 0};
    case LINETONEMODE_RINGBACK:
      return {440, 480, 2000, 4000, 0, 0};
    case LINETONEMODE_BILLING:
      return {1400, 0, 1000, 0, 0, 0};
    default:
      return {1000, 0, 1000, 0, 0, 0};
  }
}

constexpr int kLevelDbm0 = -10;

}  // namespace

DWORD LineToneModes() { return LINETONEMODE_BEEP | LINETONEMODE_BILLING | LINETONEMODE_BUSY | LINETONEMODE_RINGBACK; }

LineTone::LineTone(DWORD toneMode) {
  const Shape s = ShapeOf(toneMode);
  tone_gen_descriptor_t* shape = tone_gen_descriptor_init(nullptr, s.f1, kLevelDbm0, s.f2, s.f2 ? kLevelDbm0 : 0, s.on1,
                                                          s.off1, s.on2, s.off2, true);
  state_ = shape ? tone_gen_init(nullptr, shape) : nullptr;
  // The generator keeps its own copy of the shape.
  if (shape) tone_gen_descriptor_free(shape);
}

LineTone::~LineTone() {
  if (state_) tone_gen_free(state_);
}

void LineTone::Fill(std::span<std::int16_t> samples) {
  const int made = state_ ? tone_gen(state_, samples.data(), static_cast<int>(samples.size())) : 0;
  std::fill(samples.begin() + std::max(made, 0), samples.end(), std::int16_t{0});
}

}  // namespace telephony::sip
