/*
 * Turns a SIP request's display name, user, host and Privacy value into the line's PartyId. A
 * withheld identity yields only the BLOCKED flag. Otherwise name and number are cleaned, and the
 * flags say which parts are known, or UNAVAIL when neither is.
 */
#include "telephony/sip/caller_id.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace telephony::sip {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Privacy is a list of tokens separated by ';' (and often spaces).
bool Withheld(std::string_view privacy) {
  std::size_t start = 0;
  // `<=` lets an empty value or a trailing ';' still yield one empty token. After the last token
  // `start` becomes size + 1 and the loop ends. For example, "none; Id" matches on its second
  // token.
  while (start <= privacy.size()) {
    std::size_t end = privacy.find(';', start);
    if (end == std::string_view::npos) end = privacy.size();
    std::string_view token = privacy.substr(start, end - start);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front()))) token.remove_prefix(1);
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.remove_suffix(1);
    if (SameText(token, "id") || SameText(token, "user") || SameText(token, "header")) return true;
    start = end + 1;
  }
  return false;
}

// A quoted display name loses its quotes and escapes; what a line cannot
// show (control characters) goes, and the rest is cut to a sane length.
std::string Clean(std::string_view text) {
  // Quotes are stripped only when both ends have one, so a lone '"' is kept as text.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::string out;
  // The cap counts output characters, so escapes and dropped control characters do not use up the
  // 64.
  for (std::size_t i = 0; i < text.size() && out.size() < kMaxPartyText; ++i) {
    char c = text[i];
    // A backslash takes the next character literally; a trailing backslash is kept as it is.
    if (c == '\\' && i + 1 < text.size()) c = text[++i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

PartyId CallerFromSip(std::string_view displayName, std::string_view user, std::string_view host,
                      std::string_view privacy) {
  PartyId id;
  if (Withheld(privacy) || SameText(user, "anonymous") || SameText(host, "anonymous.invalid")) {
    id.flags = LINECALLPARTYID_BLOCKED;
    return id;
  }
  id.name = Clean(displayName);
  // A display name of "anonymous" is dropped, but the number, if any, still shows.
  if (SameText(id.name, "anonymous")) id.name.clear();
  id.number = Clean(user);
  id.flags = 0;
  if (!id.name.empty()) id.flags |= LINECALLPARTYID_NAME;
  if (!id.number.empty()) id.flags |= LINECALLPARTYID_ADDRESS;
  if (!id.flags) id.flags = LINECALLPARTYID_UNAVAIL;
  return id;
}

}  // namespace telephony::sip
