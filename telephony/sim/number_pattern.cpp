#include "telephony/sim/number_pattern.h"

namespace telephony::sim {

// Linear in the lengths: it runs with the service's lock held, so a pattern of many '*'
// and a long number must not make every line call wait.
bool MatchesNumberPattern(const char* pattern, const char* text) {
  const char* star = nullptr;  // the last '*' seen, and where its run began
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

}  // namespace telephony::sim
