// How a loop test's outcome reads in the log: one line, the figures first,
// then the verdict and what was missed.
#pragma once

#include <string>
#include <vector>

#include "audio/compare/audio_compare.h"

namespace checks {

// "round trip 84 ms, lost 0 of 150 frames, correlation 0.98, snr 31.2 dB";
// a reference that did not come back says so instead.
std::string LoopFigures(const audio::compare::Report& report);

// The thresholds missed and what cut the test short, in one phrase; empty
// when it passed.
std::string LoopMisses(const std::vector<std::string>& misses, const std::string& failure);

// "Loop test: FIGURES: passed", "Loop test: FIGURES: failed (WHY)", or,
// when it ended before there was anything to measure,
// "Loop test: failed: WHY".
std::string LoopTestLine(const std::string& figures, const std::string& why);

}  // namespace checks
