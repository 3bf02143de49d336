// A digit sent in a SIP INFO request: the body of an application/dtmf-relay
// ("Signal=5\r\nDuration=160") or application/dtmf ("5") request. The body
// is the far end's text: it is read within a bound and only a digit comes
// out of it.
#pragma once

#include <string_view>

namespace telephony::sip {

// Bodies longer than this are no digit (a relay body is some 30 bytes).
constexpr std::size_t kMaxInfoBody = 256;

struct InfoDigit {
  enum class Outcome {
    Digit,        // `digit` holds it
    Empty,        // no body: a keep-alive or a probe, answered and ignored
    Unsupported,  // a content type that carries no digits
    Malformed,    // a digit's content type without a readable digit
  } outcome = Outcome::Malformed;
  char digit = 0;
};

// `type` and `subtype` as the Content-Type header names them (any case).
InfoDigit ReadInfoDigit(std::string_view type, std::string_view subtype, std::string_view body);

}  // namespace telephony::sip
