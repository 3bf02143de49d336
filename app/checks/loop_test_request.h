// What `looptest ADDRESS REFERENCE [thresholds]` asks for, taken apart
// before anything is started: a slip in the arguments places no call.
#pragma once

#include <optional>
#include <string>

#include "audio/compare/audio_compare.h"

namespace checks {

struct LoopTestRequest {
  std::string address;
  std::string reference;  // a WAV file's path
  audio::compare::Thresholds thresholds;
};

// Words are split at blanks; double quotes keep a path with blanks in one
// word. None, with a line for the person in `error`, when the address or
// the reference is missing or a threshold is not understood.
std::optional<LoopTestRequest> ParseLoopTestRequest(const std::string& arguments, std::string& error);

}  // namespace checks
