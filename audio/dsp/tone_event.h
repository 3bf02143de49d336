// What the detectors report: a tone (or digit) beginning or ending, at a
// sample position counted from the first sample the detector was fed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace audio::dsp {

// Every detector here takes 8 kHz 16-bit mono samples.
constexpr int kSampleRate = 8000;

enum class ToneEdge { Start, End };

template <typename Tone>
struct ToneEvent {
  Tone tone;
  ToneEdge edge;
  // Where the detector became sure, which is some way into the tone (or
  // past its end): each detector's README entry says how far.
  std::uint64_t at;

  bool operator==(const ToneEvent&) const = default;
};

// The detectors' library reports from inside a block without saying where
// in it; feeding it short slices pins an event to the end of its slice, a
// few milliseconds at worst.
constexpr std::size_t kSliceSamples = 40;

template <typename Feed>
void FeedInSlices(std::span<const std::int16_t> samples, std::uint64_t& fed, std::uint64_t& sliceEnd, Feed&& feed) {
  while (!samples.empty()) {
    const std::span<const std::int16_t> slice = samples.first(std::min(samples.size(), kSliceSamples));
    sliceEnd = fed + slice.size();
    feed(slice);
    fed = sliceEnd;
    samples = samples.subspan(slice.size());
  }
}

}  // namespace audio::dsp
