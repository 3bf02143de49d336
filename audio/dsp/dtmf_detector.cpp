#include "audio/dsp/dtmf_detector.h"

#include <utility>

// The detector's header needs its library's base declarations first, so
// these stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/logging.h>
#include <spandsp/complex.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
// clang-format on

namespace audio::dsp {
namespace {

// The library also collects digits into a string; this detector reports
// them from the change callback instead, so the string is let go.
void IgnoreDigits(void*, const char*, int) {}

// How much louder the high group may be than the low group, in dB. The
// library's 4 dB sits exactly on the twist a line must take, so a key at
// that twist came and went with the rounding of G.711 and the filters; 6 dB
// takes it every time, and the talk-off test shows speech and music gain
// nothing from the margin. The other way (high group quieter), the
// library's 8 dB already has room.
constexpr int kReverseTwistDb = 6;

}  // namespace

DtmfDetector::DtmfDetector() : state_(dtmf_rx_init(nullptr, IgnoreDigits, nullptr)) {
  if (!state_) return;
  dtmf_rx_set_realtime_callback(state_, OnChange, this);
  // -1 and -99 leave the dial tone filter, normal twist and threshold as
  // the library sets them.
  dtmf_rx_parms(state_, -1, -1, kReverseTwistDb, -99);
}

DtmfDetector::~DtmfDetector() {
  if (state_) dtmf_rx_free(state_);
}

void DtmfDetector::OnChange(void* self, int code, int, int) {
  auto& d = *static_cast<DtmfDetector*>(self);
  // One digit can follow another with no silence the detector saw between.
  if (d.sounding_) d.events_.push_back({d.sounding_, ToneEdge::End, d.sliceEnd_});
  d.sounding_ = static_cast<char>(code > 0 && code < 128 ? code : 0);
  if (d.sounding_) d.events_.push_back({d.sounding_, ToneEdge::Start, d.sliceEnd_});
}

std::vector<DtmfEvent> DtmfDetector::Feed(std::span<const std::int16_t> samples) {
  events_.clear();
  if (state_)
    FeedInSlices(samples, fed_, sliceEnd_, [this](std::span<const std::int16_t> slice) {
      dtmf_rx(state_, slice.data(), static_cast<int>(slice.size()));
    });
  return std::move(events_);
}

}  // namespace audio::dsp
