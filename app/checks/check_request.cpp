/*
 * Reads the words after `check` into a CheckRequest: first the kind, then the reference path, then
 * the thresholds, which audio::compare::ParseThresholds takes as they stand. Every refusal puts a
 * line for the person in `error` and returns no request.
 */
#include "app/checks/check_request.h"

#include <climits>
#include <vector>

#include "app/script/script_command.h"
#include "platform/classlib/harmless_text.h"

namespace checks {

const char* const kCheckUsage =
    "check heard|recording REFERENCE [--min-correlation X] [--min-snr DB] [--max-lost N] [--max-damaged N] "
    "[--max-delay-ms MS] [--max-gain-db DB] [--max-clipped N] [--digits DIGITS]";

const char* CheckKindName(CheckKind kind) { return kind == CheckKind::Heard ? "heard" : "recording"; }

std::optional<CheckRequest> ParseCheckRequest(const std::string& arguments, std::string& error) {
  AnsiString splitError;
  const std::optional<std::vector<AnsiString>> words = SplitArguments(arguments, splitError);
  if (!words) {
    error = splitError;
    return std::nullopt;
  }
  if (words->empty()) {
    error = std::string("what to check is missing: ") + kCheckUsage;
    return std::nullopt;
  }
  CheckRequest request;
  // Lowercased first, so "Heard" and "HEARD" are taken as "heard".
  const AnsiString kind = LowerCase((*words)[0]);
  if (kind == "heard") {
    request.kind = CheckKind::Heard;
  } else if (kind == "recording") {
    request.kind = CheckKind::Recording;
  } else {
    error = "'" + HarmlessText((*words)[0]) + "' is not heard or recording: " + kCheckUsage;
    return std::nullopt;
  }
  // A path that starts with "--" is written "./--name": a threshold given
  // where the file should be is far likelier than such a file.
  if (words->size() < 2 || (*words)[1].empty() || (*words)[1].rfind("--", 0) == 0) {
    error = "the REFERENCE file to compare with is missing: " + std::string(kCheckUsage);
    return std::nullopt;
  }
  request.reference = (*words)[1];
  // A reference of PATH_MAX bytes or more is refused here, before any attempt to open it.
  if (request.reference.size() >= PATH_MAX) {
    error = "the REFERENCE is longer than a path can be";
    return std::nullopt;
  }
  // Whatever follows the reference, possibly nothing, is left to the threshold parser.
  const std::vector<std::string> rest(words->begin() + 2, words->end());
  std::string thresholdError;
  if (!audio::compare::ParseThresholds(rest, request.thresholds, thresholdError)) {
    error = HarmlessText(thresholdError);
    return std::nullopt;
  }
  return request;
}

}  // namespace checks
