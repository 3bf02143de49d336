#include "app/call_quality_text.h"

#include <cstdio>

namespace {

// Tenths while a figure is small, where they say something; whole
// milliseconds above.
AnsiString Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.1f ms" : "%.0f ms", ms);
  return AnsiString(text);
}

}  // namespace

AnsiString CallQualityText(const CallQualityFigures& f) {
  AnsiString text = "loss ";
  if (f.packetsReceived && f.packetsLost) {
    // Of what the far end sent: what arrived and what did not.
    const long long expected = *f.packetsReceived + *f.packetsLost;
    char loss[64];
    std::snprintf(loss, sizeof loss, "%.1f%% (%lld of %lld)",
                  expected > 0 ? 100.0 * static_cast<double>(*f.packetsLost) / static_cast<double>(expected) : 0.0,
                  *f.packetsLost, expected);
    text += loss;
  } else {
    text += "-";
  }
  text += ", jitter " + (f.jitterMs ? Ms(*f.jitterMs) : AnsiString("-"));
  text += ", round trip " + (f.roundTripMs ? Ms(*f.roundTripMs) : AnsiString("-"));
  return text;
}
