/*
 * Turns a comparison Report into three outputs: a multi-line summary for people, a single summary
 * line, and a JSON object that also carries the threshold misses and a pass flag. Fixed formats
 * every decimal figure with snprintf. Quoted escapes strings for JSON, and JsonNumber writes null
 * for non-finite values. The three public functions share KindName and TonesText, so lost/damaged
 * labels and tone lists read the same in each. The human and one-line forms show match figures
 * only when the reference was found, while clipping, digits and tones appear either way.
 */
#include <cmath>
#include <cstdio>

#include "audio/compare/audio_compare.h"

namespace audio::compare {
namespace {

// Formats with a precision chosen at run time through "%.*f"; e.g. Fixed(84.37, 1) gives "84.4".
// snprintf never writes past the 64-char buffer.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Every kind other than Lost is labelled "damaged".
const char* KindName(FrameFault::Kind kind) { return kind == FrameFault::Kind::Lost ? "lost" : "damaged"; }

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // The cast to unsigned makes bytes above 0x7f compare as large values rather than negatives,
    // so the c < 0x20 test does not catch them.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// JSON has no infinities or NaN.
std::string JsonNumber(double value, int decimals) { return std::isfinite(value) ? Fixed(value, decimals) : "null"; }

// Tone names have spaces in them ("dial tone"), so they are joined by a mark.
std::string TonesText(const std::vector<std::string>& tones, const char* between) {
  std::string text;
  // The separator goes only between tones: {"busy", "answer tone"} with ", " gives "busy, answer
  // tone", and an empty list gives "".
  for (const auto& tone : tones) text += (text.empty() ? "" : between) + tone;
  return text;
}

}  // namespace

// When there is no match it prints a single line before the clipping count, leaving out delay,
// gain and frame figures.
std::string HumanText(const Report& r) {
  std::string text;
  if (!r.found) {
    text = "reference not found in the recording\n";
  } else {
    text += "reference found at " + Fixed(r.delayMs, 1) + " ms in the recording\n";
    text += "gain " + Fixed(r.gainDb, 1) + " dB, correlation " + Fixed(r.correlation, 3) + ", SNR " +
            Fixed(r.snrDb, 1) + " dB\n";
    // Reads e.g. "150 frames of 20 ms: 5 lost, 0 damaged".
    text += std::to_string(r.frames) + " frames of 20 ms: " + std::to_string(r.lostFrames) + " lost, " +
            std::to_string(r.damagedFrames) + " damaged\n";
    for (const FrameFault& f : r.faults)
      text += std::string("  ") + KindName(f.kind) + " frame " + std::to_string(f.frame) + " at " +
              Fixed(f.seconds, 2) + " s\n";
    // faults can hold fewer entries than the lost and damaged totals. Then a note says how many
    // were listed, e.g. 3 entries out of 8 totals gives "(the first 3 listed)".
    if (r.faults.size() < r.lostFrames + r.damagedFrames)
      text += "  (the first " + std::to_string(r.faults.size()) + " listed)\n";
  }
  // Clipping, digits and tones are appended whether or not the reference was found.
  text += "clipped samples " + std::to_string(r.clippedSamples) + "\n";
  if (!r.digits.empty()) text += "digits " + r.digits + "\n";
  if (!r.tones.empty()) text += "tones " + TonesText(r.tones, ", ") + "\n";
  return text;
}

// Holds the same figures as HumanText on one line with no trailing newline and no per-frame list.
// Lost is shown as lost/frames, e.g. "lost 5/150".
std::string OneLine(const Report& r) {
  std::string line;
  if (!r.found) {
    line = "not found";
  } else {
    line = "delay " + Fixed(r.delayMs, 1) + " ms, gain " + Fixed(r.gainDb, 1) + " dB, correlation " +
           Fixed(r.correlation, 3) + ", snr " + Fixed(r.snrDb, 1) + " dB, lost " + std::to_string(r.lostFrames) + "/" +
           std::to_string(r.frames) + ", damaged " + std::to_string(r.damagedFrames);
  }
  line += ", clipped " + std::to_string(r.clippedSamples);
  if (!r.digits.empty()) line += ", digits " + r.digits;
  if (!r.tones.empty()) line += ", tones " + TonesText(r.tones, " + ");
  return line;
}

// Writes one JSON object with keys in a fixed order. Every double goes through JsonNumber and
// every string through Quoted. The delay, gain, correlation and SNR keys are written even when
// found is false.
std::string Json(const Report& r, const std::vector<std::string>& misses) {
  std::string j = "{";
  j += "\"found\":" + std::string(r.found ? "true" : "false");
  j += ",\"delayMs\":" + JsonNumber(r.delayMs, 3);
  j += ",\"gainDb\":" + JsonNumber(r.gainDb, 2);
  j += ",\"correlation\":" + JsonNumber(r.correlation, 4);
  j += ",\"snrDb\":" + JsonNumber(r.snrDb, 2);
  j += ",\"frames\":" + std::to_string(r.frames);
  j += ",\"lostFrames\":" + std::to_string(r.lostFrames);
  j += ",\"damagedFrames\":" + std::to_string(r.damagedFrames);
  j += ",\"faults\":[";
  // The i ? "," : "" prefix puts commas only between elements, so an empty list stays [].
  for (std::size_t i = 0; i < r.faults.size(); ++i)
    j += std::string(i ? "," : "") + "{\"kind\":\"" + KindName(r.faults[i].kind) +
         "\",\"frame\":" + std::to_string(r.faults[i].frame) + ",\"seconds\":" + JsonNumber(r.faults[i].seconds, 3) +
         "}";
  j += "],\"clippedSamples\":" + std::to_string(r.clippedSamples);
  j += ",\"digits\":" + Quoted(r.digits);
  j += ",\"tones\":[";
  for (std::size_t i = 0; i < r.tones.size(); ++i) j += (i ? "," : "") + Quoted(r.tones[i]);
  j += "],\"misses\":[";
  for (std::size_t i = 0; i < misses.size(); ++i) j += (i ? "," : "") + Quoted(misses[i]);
  // pass needs both a match and an empty misses list. misses comes from the caller, so a report
  // with found false fails even when misses is empty.
  j += "],\"pass\":" + std::string(r.found && misses.empty() ? "true" : "false") + "}";
  return j;
}

}  // namespace audio::compare
