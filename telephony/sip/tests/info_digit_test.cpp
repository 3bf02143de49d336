// What a far end's INFO body can say about a digit, and what it cannot.
#include "telephony/sip/info_digit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using telephony::sip::InfoDigit;
using telephony::sip::kMaxInfoBody;
using telephony::sip::ReadInfoDigit;
using Outcome = InfoDigit::Outcome;

// The media type matches without regard to case. In dtmf-relay, spaces around "=" and any order of
// fields are accepted; 11 reads as '#' and "d" as 'D'. A value of 16, an empty or repeated Signal,
// trailing text or a line without "=" is Malformed. The dtmf subtype takes one digit among spaces.
// An empty body is Empty even for text/plain, while text/plain with a digit is Unsupported.
TEST(InfoDigit, ReadsBothBodiesAndRefusesTheRest) {
  const struct {
    const char* type;
    const char* subtype;
    std::string body;
    Outcome outcome;
    char digit;
  } cases[] = {
      {"application", "dtmf-relay", "Signal=5\r\nDuration=160\r\n", Outcome::Digit, '5'},
      {"Application", "DTMF-Relay", "signal = #\nduration=250", Outcome::Digit, '#'},
      {"application", "dtmf-relay", "Duration=160\r\nSignal=11\r\n", Outcome::Digit, '#'},
      {"application", "dtmf-relay", "Signal=d\r\n", Outcome::Digit, 'D'},
      {"application", "dtmf", "7", Outcome::Digit, '7'},
      {"application", "dtmf", " *\r\n", Outcome::Digit, '*'},
      {"application", "dtmf", "", Outcome::Empty, 0},
      {"text", "plain", "", Outcome::Empty, 0},
      {"application", "dtmf-relay", "Duration=160\r\n", Outcome::Malformed, 0},
      {"application", "dtmf-relay", "Signal=\r\n", Outcome::Malformed, 0},
      {"application", "dtmf-relay", "Signal=16\r\n", Outcome::Malformed, 0},
      {"application", "dtmf-relay", "Signal=12\r\nSignal=3\r\n", Outcome::Malformed, 0},
      {"application", "dtmf-relay", "Signal=5 garbage\r\n", Outcome::Malformed, 0},
      {"application", "dtmf-relay", "Signal=5\r\nnot a field\r\n", Outcome::Malformed, 0},
      {"application", "dtmf", "55", Outcome::Malformed, 0},
      {"application", "dtmf", std::string("5\0", 2), Outcome::Malformed, 0},
      {"application", "dtmf", "\x1b[2J", Outcome::Malformed, 0},
      {"application", "dtmf-relay", "Signal=5\r\n" + std::string(kMaxInfoBody, ' '), Outcome::Malformed, 0},
      {"application", "sdp", "v=0\r\n", Outcome::Unsupported, 0},
      {"text", "plain", "5", Outcome::Unsupported, 0},
  };
  // Every case that does not read a digit must leave digit at 0.
  for (const auto& c : cases) {
    const InfoDigit read = ReadInfoDigit(c.type, c.subtype, c.body);
    EXPECT_EQ(read.outcome, c.outcome) << c.type << "/" << c.subtype << ": " << c.body;
    EXPECT_EQ(read.digit, c.digit) << c.body;
  }
}

}  // namespace
