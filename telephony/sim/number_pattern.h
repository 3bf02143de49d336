#pragma once

namespace telephony::sim {

// Whether a dialled number matches an outgoing rule's pattern: '*' any run
// of characters, '?' exactly one.
bool MatchesNumberPattern(const char* pattern, const char* text);

}  // namespace telephony::sim
