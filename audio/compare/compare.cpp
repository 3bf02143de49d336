#include <algorithm>
#include <cmath>

#include "audio/compare/compare_parts.h"

namespace audio::compare {
namespace {

// Unrelated audio correlates by a few hundredths over a loud excerpt; a
// recording that carries the reference, however damaged, well above this.
constexpr double kFoundCorrelation = 0.25;

}  // namespace

Report Compare(const Signal& reference, const Signal& recording) {
  Report report;
  report.clippedSamples = ClippedSamples(recording);
  Heard heard = Listen(recording);
  report.digits = std::move(heard.digits);
  report.tones = std::move(heard.tones);

  // Both at the lower rate: what the lower one never carried cannot be
  // compared. Only the one that changes is copied.
  const int rate = std::min(reference.rate, recording.rate);
  Signal refConverted, recConverted;
  if (reference.rate != rate) refConverted = Resampled(reference, rate);
  if (recording.rate != rate) recConverted = Resampled(recording, rate);
  const std::span<const float> ref = reference.rate == rate ? reference.samples : refConverted.samples;
  const std::span<const float> rec = recording.rate == rate ? recording.samples : recConverted.samples;

  const Alignment alignment = Align(ref, rec, rate);
  if (alignment.correlation < kFoundCorrelation) {
    report.frames = MeasurePath(ref, {}, 0, rate).frames;
    return report;
  }
  PathFigures path = MeasurePath(ref, rec, alignment.delay, rate);
  report.found = true;
  report.delayMs = 1000.0 * static_cast<double>(alignment.delay) / rate;
  report.gainDb = path.gain != 0 ? 20 * std::log10(std::fabs(path.gain)) : -150;
  report.correlation = path.correlation;
  report.snrDb = path.snrDb;
  report.frames = path.frames;
  report.lostFrames = path.lostFrames;
  report.damagedFrames = path.damagedFrames;
  report.faults = std::move(path.faults);
  return report;
}

}  // namespace audio::compare
