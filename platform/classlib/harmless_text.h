// Text from outside the bench (a far end's name or number) as it may be put
// into a log line or on a terminal.
#pragma once

#include <string_view>

#include "platform/classlib/sysutils.h"

// Whatever could end the line or start another (line breaks of any kind),
// steer a terminal (control characters, C1 codes among them) or reorder
// what is shown (bidirectional overrides and isolates) becomes '?', as does
// each byte that is not part of well-formed UTF-8. Printable text, accented
// letters and other scripts included, is kept as it is; one '?' stands for
// each character taken out, so the reader sees that something was there.
AnsiString HarmlessText(std::string_view text);
