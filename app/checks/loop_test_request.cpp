#include "app/checks/loop_test_request.h"

#include <vector>

namespace checks {
namespace {

// False for an unclosed quote, which would otherwise swallow the rest.
bool Words(const std::string& text, std::vector<std::string>& words) {
  std::string word;
  bool inWord = false, quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return !quoted;
}

}  // namespace

std::optional<LoopTestRequest> ParseLoopTestRequest(const std::string& arguments, std::string& error) {
  constexpr const char* kUsage = "usage: looptest ADDRESS REFERENCE [thresholds]";
  std::vector<std::string> words;
  if (!Words(arguments, words)) {
    error = "a quote is not closed; " + std::string(kUsage);
    return std::nullopt;
  }
  if (words.size() < 2 || words[0].empty() || words[1].empty()) {
    error = kUsage;
    return std::nullopt;
  }
  LoopTestRequest request;
  request.address = words[0];
  request.reference = words[1];
  if (!audio::compare::ParseThresholds({words.begin() + 2, words.end()}, request.thresholds, error))
    return std::nullopt;
  return request;
}

}  // namespace checks
