// A check of the call's audio carried out once its two sides are at hand:
// the reference is read and compared with the call's audio, the thresholds
// judged, and the outcome put as the log and the call history show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/checks/check_request.h"
#include "audio/compare/audio_compare.h"

namespace checks {

struct CheckResult {
  bool passed = false;
  // The comparison ran: figures hold its one line, and misses what it
  // missed. Otherwise failure says why it could not run.
  bool compared = false;
  std::string figures;
  std::vector<std::string> misses;
  std::string failure;  // the misses joined by "; ", or why it could not run
};

// What the far end or a recording gave as the comparison takes it.
audio::compare::Signal LineSignal(const std::vector<std::int16_t>& samples, int rate);

// A check that could not run, `why` as the person is to read it.
CheckResult CheckNotRun(const std::string& why);

// Reads the reference (refused unless it is a regular file) and judges
// `audio` against it. A reference not found in the audio fails the check
// whatever thresholds were given: there is nothing it could have passed.
CheckResult RunCallCheck(const CheckRequest& request, const audio::compare::Signal& audio);

// "Check heard: passed: <figures>", "Check recording: failed (snr 12.1 dB <
// 20): <figures>", "Check heard: failed: <why>"; "Check: failed: <why>"
// when what to check was not understood.
std::string CheckLogLine(std::optional<CheckKind> kind, const CheckResult& result);

}  // namespace checks
