#include "telephony/sip/info_digit.h"

#include <cctype>

namespace telephony::sip {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// One digit as a relay or dtmf body writes it: the character itself, or
// the event code 10-15 some phones write for * # A-D.
char DigitOf(std::string_view text) {
  static constexpr std::string_view kDigits = "0123456789*#ABCD";
  if (text.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return kDigits.find(c) != std::string_view::npos ? c : 0;
  }
  if (text.size() == 2 && text[0] == '1' && text[1] >= '0' && text[1] <= '5') return kDigits[10 + (text[1] - '0')];
  return 0;
}

}  // namespace

InfoDigit ReadInfoDigit(std::string_view type, std::string_view subtype, std::string_view body) {
  InfoDigit out;
  const bool relay = SameText(type, "application") && SameText(subtype, "dtmf-relay");
  const bool dtmf = SameText(type, "application") && SameText(subtype, "dtmf");
  if (Trim(body).empty()) {
    out.outcome = InfoDigit::Outcome::Empty;
    return out;
  }
  if (!relay && !dtmf) {
    out.outcome = InfoDigit::Outcome::Unsupported;
    return out;
  }
  if (body.size() > kMaxInfoBody) return out;
  if (dtmf) {
    out.digit = DigitOf(Trim(body));
  } else {
    // Lines of key=value; only Signal matters (Duration is the far end's
    // key press, not a length the line could play back). One Signal, once.
    int signals = 0;
    while (!body.empty()) {
      const std::size_t eol = body.find('\n');
      const std::string_view line = Trim(body.substr(0, eol));
      body = eol == std::string_view::npos ? std::string_view() : body.substr(eol + 1);
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) {
        if (!line.empty()) return {};
        continue;
      }
      if (SameText(Trim(line.substr(0, eq)), "signal")) {
        ++signals;
        out.digit = DigitOf(Trim(line.substr(eq + 1)));
      }
    }
    if (signals != 1) out.digit = 0;
  }
  if (out.digit) out.outcome = InfoDigit::Outcome::Digit;
  return out;
}

}  // namespace telephony::sip
