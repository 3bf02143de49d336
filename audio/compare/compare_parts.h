// The steps of a comparison, each in its own file; shared by Compare and
// the tests that pin one step down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/compare/audio_compare.h"

namespace audio::compare {

// `signal` at `rate`; the samples are kept in step, with no delay added.
Signal Resampled(const Signal& signal, int rate);

// Where the reference lies in the recording: recording[n + delay] carries
// reference[n]. `correlation` is the normalised correlation there (sign
// dropped: a path may invert), 0 when nothing could be compared.
struct Alignment {
  long delay = 0;
  double correlation = 0;
};
Alignment Align(std::span<const float> reference, std::span<const float> recording, int rate);

// What the path did, frame by frame, once the signals are aligned.
struct PathFigures {
  double gain = 0;  // linear and signed
  double correlation = 0;
  double snrDb = 0;
  std::size_t frames = 0;
  std::size_t lostFrames = 0;
  std::size_t damagedFrames = 0;
  std::vector<FrameFault> faults;
};
PathFigures MeasurePath(std::span<const float> reference, std::span<const float> recording, long delay, int rate);

std::size_t ClippedSamples(const Signal& recording);

// DTMF digits in order, and call-progress and fax/modem tones by name, a
// tone heard again straight after itself (a cadence) named once.
struct Heard {
  std::string digits;
  std::vector<std::string> tones;
};
Heard Listen(const Signal& recording);

}  // namespace audio::compare
