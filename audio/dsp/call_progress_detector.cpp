#include "audio/dsp/call_progress_detector.h"

#include <array>
#include <utility>

// The detector's header needs its library's base declarations first, so
// these stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/super_tone_rx.h>
// clang-format on

namespace audio::dsp {
namespace {

// One element of a cadence: 0 Hz is no tone, and a maximum of 0 has no
// bound. The bounds take about a fifth either side of the nominal time, so
// busy (0.5 s) and congestion (0.25 s) never overlap.
struct Element {
  int f1, f2;
  int minMs, maxMs;
};

struct Pattern {
  CallProgressTone tone;
  std::array<Element, 3> elements;
  int count;
};

// The SIT segments vary between networks (913.8 or 985.2 Hz, 1370.6 or
// 1428.5 Hz, then 1776.7 Hz); the detector's filters are wide enough for
// one frequency to cover each pair.
constexpr std::array<Pattern, 5> kPatterns{{
    {CallProgressTone::Dial, {{{350, 440, 1000, 0}}}, 1},
    {CallProgressTone::Busy, {{{480, 620, 400, 600}, {0, 0, 400, 600}}}, 2},
    {CallProgressTone::Ringback, {{{440, 480, 1600, 2400}, {0, 0, 3200, 4800}}}, 2},
    {CallProgressTone::Congestion, {{{480, 620, 200, 300}, {0, 0, 200, 300}}}, 2},
    {CallProgressTone::Sit, {{{950, 0, 250, 400}, {1400, 0, 250, 400}, {1800, 0, 250, 400}}}, 3},
}};

}  // namespace

const char* CallProgressToneName(CallProgressTone tone) {
  switch (tone) {
    case CallProgressTone::Dial:
      return "dial tone";
    case CallProgressTone::Busy:
      return "busy";
    case CallProgressTone::Ringback:
      return "ring-back";
    case CallProgressTone::Congestion:
      return "congestion";
    case CallProgressTone::Sit:
      return "special information tone";
  }
  return "unknown tone";
}

CallProgressDetector::CallProgressDetector() : tones_(super_tone_rx_make_descriptor(nullptr)) {
  if (!tones_) return;
  // The library numbers the tones in the order they are added, from 0,
  // which is the order of kPatterns.
  for (const Pattern& p : kPatterns) {
    const int id = super_tone_rx_add_tone(tones_);
    for (int i = 0; i < p.count; ++i) {
      const Element& e = p.elements[static_cast<std::size_t>(i)];
      super_tone_rx_add_element(tones_, id, e.f1, e.f2, e.minMs, e.maxMs);
    }
  }
  state_ = super_tone_rx_init(nullptr, tones_, OnChange, this);
}

CallProgressDetector::~CallProgressDetector() {
  if (state_) super_tone_rx_free(state_);
  if (tones_) super_tone_rx_free_descriptor(tones_);
}

void CallProgressDetector::OnChange(void* self, int code, int, int) {
  auto& d = *static_cast<CallProgressDetector*>(self);
  const auto known = [](int c) { return c >= 0 && c < static_cast<int>(kPatterns.size()); };
  if (code == d.sounding_) return;
  if (known(d.sounding_))
    d.events_.push_back({kPatterns[static_cast<std::size_t>(d.sounding_)].tone, ToneEdge::End, d.sliceEnd_});
  d.sounding_ = known(code) ? code : -1;
  if (known(code)) d.events_.push_back({kPatterns[static_cast<std::size_t>(code)].tone, ToneEdge::Start, d.sliceEnd_});
}

std::vector<CallProgressEvent> CallProgressDetector::Feed(std::span<const std::int16_t> samples) {
  events_.clear();
  if (state_)
    FeedInSlices(samples, fed_, sliceEnd_, [this](std::span<const std::int16_t> slice) {
      super_tone_rx(state_, slice.data(), static_cast<int>(slice.size()));
    });
  return std::move(events_);
}

}  // namespace audio::dsp
