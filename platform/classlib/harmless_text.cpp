#include "platform/classlib/harmless_text.h"

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text` and
// the code point it stands for; 0 when it is not one (overlong forms and
// surrogates included, which some readers would still take for a newline).
std::size_t Decode(std::string_view text, char32_t& code) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  std::size_t length = 0;
  char32_t low = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!Continuation(b(i))) return 0;
    code = (code << 6) | (b(i) & 0x3F);
  }
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool Harmful(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F)  // C0, DEL and C1 controls (NEL among them)
         || c == 0x2028 || c == 0x2029         // line and paragraph separators
         || (c >= 0x200E && c <= 0x200F)       // directional marks
         || (c >= 0x202A && c <= 0x202E)       // embeddings and overrides
         || (c >= 0x2066 && c <= 0x2069);      // isolates
}

}  // namespace

AnsiString HarmlessText(std::string_view text) {
  AnsiString out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code = 0;
    std::size_t length = Decode(text, code);
    if (length == 0 || Harmful(code)) {
      out += '?';
      length = length == 0 ? 1 : length;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}
