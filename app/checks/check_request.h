// A script's check of the call's audio, as typed after `check`: which audio
// is judged (what the simulated far end heard, or the bench's last
// recording), the reference file it should hold, and what a pass needs.
#pragma once

#include <optional>
#include <string>

#include "audio/compare/audio_compare.h"

namespace checks {

enum class CheckKind { Heard, Recording };

// "heard", "recording": the word a script types and the history keeps.
const char* CheckKindName(CheckKind kind);

struct CheckRequest {
  CheckKind kind = CheckKind::Heard;
  std::string reference;  // a path as typed; nothing is known of it yet
  audio::compare::Thresholds thresholds;
};

// "heard|recording REFERENCE [thresholds]", words split as the script's
// other commands split them (double quotes keep blanks in a path). None,
// with a line for the person in `error`, on anything else; the line shows
// what was typed only made harmless.
std::optional<CheckRequest> ParseCheckRequest(const std::string& arguments, std::string& error);

// "check heard|recording REFERENCE [--min-correlation X] [--min-snr DB]...".
extern const char* const kCheckUsage;

}  // namespace checks
