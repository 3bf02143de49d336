/*
 * Checks HarmlessText against a table. Plain text and well-formed characters of other scripts pass
 * unchanged, while line breaks, control and format characters and malformed byte sequences become
 * '?'.
 */
#include "platform/classlib/harmless_text.h"

#include <gtest/gtest.h>

TEST(HarmlessText, OnlyWhatCouldBreakOrDisguiseALineIsReplaced) {
  const struct {
    const char* what;
    std::string_view text;
    const char* expected;
  } cases[] = {
      {"plain", "Ann Smith 555-1234 [x]", "Ann Smith 555-1234 [x]"},
      {"other scripts", "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\x9E",
       "Zo\xC3\xAB \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\x9E"},
      {"line breaks", "a\nb\r\nc", "a?b??c"},
      {"terminal escape", "\x1B[2J\x07", "?[2J?"},
      {"tab, NUL and DEL", std::string_view("a\tb\0c\x7F", 6), "a?b?c?"},
      {"C1: next line and CSI",
       "a\xC2\x85"
       "b\xC2\x9B"
       "c",
       "a?b?c"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       "a?b?c"},
      {"right-to-left override and isolate",
       "a\xE2\x80\xAE"
       "b\xE2\x81\xA6"
       "c",
       "a?b?c"},
      {"a lone 8-bit CSI",
       "a\x9B"
       "b",
       "a?b"},
      {"overlong newline",
       "a\xC0\x8A"
       "b",
       "a??b"},
      {"cut sequence at the end", "a\xE2\x80", "a??"},
      {"surrogate", "\xED\xA0\x80", "???"},
  };
  // A disallowed but well-formed character becomes one '?' whatever its byte count. Each byte of a
  // malformed sequence gets its own mark, as the two cut bytes at the end show.
  for (const auto& c : cases) EXPECT_EQ(HarmlessText(c.text), c.expected) << c.what;
}
