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

}  // namespace

DtmfDetector::DtmfDetector() : state_(dtmf_rx_init(nullptr, IgnoreDigits, nullptr)) {
  if (state_) dtmf_rx_set_realtime_callback(state_, OnChange, this);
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
