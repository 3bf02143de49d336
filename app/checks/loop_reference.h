// The sound a loop test plays: any WAV file the comparison reads, brought
// to the line's own samples so it goes out as it will be compared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/compare/audio_compare.h"

namespace checks {

// A loop test's call lasts as long as its reference; longer than this is
// a slip rather than a test.
constexpr double kMaxLoopReferenceSeconds = 60;

// 8 kHz 16-bit mono samples; none, with why in `error`, for a file that
// cannot be read, is empty, or is longer than the bound.
std::optional<std::vector<std::int16_t>> LoopReference(const std::string& path, std::string& error);

// Line samples as the comparison takes them.
audio::compare::Signal LineSignal(const std::vector<std::int16_t>& samples);

}  // namespace checks
