/*
 * Takes a looptest command's arguments apart into address, reference path and thresholds. It
 * splits them with the same quoting as other script commands. Any problem leaves a message in
 * `error` and yields no request.
 */
#include "app/checks/loop_test_request.h"

#include <vector>

#include "app/script/script_command.h"

namespace checks {

std::optional<LoopTestRequest> ParseLoopTestRequest(const std::string& arguments, std::string& error) {
  constexpr const char* kUsage = "usage: looptest ADDRESS REFERENCE [thresholds]";
  // Quoted as every other script command's arguments are.
  AnsiString splitError;
  const std::optional<std::vector<AnsiString>> split = SplitArguments(arguments, splitError);
  if (!split) {
    error = splitError + "; " + kUsage;
    return std::nullopt;
  }
  const std::vector<std::string> words(split->begin(), split->end());
  if (words.size() < 2 || words[0].empty() || words[1].empty()) {
    error = kUsage;
    return std::nullopt;
  }
  LoopTestRequest request;
  request.address = words[0];
  request.reference = words[1];
  // The words after the first two go to the threshold parser, which writes its own error.
  if (!audio::compare::ParseThresholds({words.begin() + 2, words.end()}, request.thresholds, error))
    return std::nullopt;
  return request;
}

}  // namespace checks
