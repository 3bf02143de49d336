/*
 * Parses threshold options from a command line and checks a comparison Report against them.
 * ParseThresholds matches each argument's name in kOptions and takes its value after '=' or from
 * the next argument. It then checks the value with Number, Count or the DTMF digit set, and writes
 * the result only once every argument has passed. Misses then runs one check for each threshold
 * that is set, in a fixed order, and returns a phrase for each one that fails.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "audio/compare/audio_compare.h"
#include "platform/classlib/harmless_text.h"

namespace audio::compare {
namespace {

// Duplicates are found by field, and values are parsed by field, so that both spellings of an
// option count as the same field.
enum class Field { MinCorrelation, MinSnr, MaxLost, MaxDamaged, MaxDelay, MaxGain, MaxClipped, Digits };

struct Option {
  std::string_view name;
  Field field;
};
constexpr Option kOptions[] = {
    {"--min-correlation", Field::MinCorrelation},
    {"--min-snr", Field::MinSnr},
    {"--max-lost", Field::MaxLost},
    {"--max-damaged", Field::MaxDamaged},
    {"--max-delay-ms", Field::MaxDelay},
    {"--max-gain-db", Field::MaxGain},
    {"--max-clipped", Field::MaxClipped},
    {"--digits", Field::Digits},
};

// strtod must consume the whole text, so "20dB" and "" are refused. errno is cleared first because
// strtod only sets it on overflow. isfinite refuses "nan" and "inf", which strtod would otherwise
// accept.
std::optional<double> Number(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Only plain digits are allowed, so "-1", "1.5" and "" are refused. At most 18 digits stays below
// 10^18, so strtoull cannot overflow.
std::optional<std::size_t> Count(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
}

// Fixed-point text with the given number of decimals, for example Fixed(12.34, 1) gives "12.3".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Values go into a local Thresholds, so a refused line leaves the caller's thresholds exactly as
// they were.
bool ParseThresholds(const std::vector<std::string>& args, Thresholds& thresholds, std::string& error) {
  Thresholds parsed;
  std::vector<Field> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--min-snr=-3.5" splits into the name "--min-snr" and the value "-3.5". Without an '=', the
    // whole argument is the name.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = nullptr;
    for (const Option& o : kOptions)
      if (o.name == name) option = &o;
    if (!option) {
      // The name shown is cut to 64 characters and passed through HarmlessText, because it is
      // whatever was typed.
      error = "unknown option " + std::string(HarmlessText(name.substr(0, 64)));
      return false;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value whatever it looks like, and the loop skips past
      // it.
      value = args[++i];
    } else {
      error = name + " needs a value";
      return false;
    }
    // The check comes after the value is taken, so "--max-lost=1 --max-lost=2" is refused on the
    // second argument.
    if (std::find(seen.begin(), seen.end(), option->field) != seen.end()) {
      error = name + " given twice";
      return false;
    }
    seen.push_back(option->field);
    // One prefix, with the value cut to 64 characters and made harmless, serves every field's
    // refusal message.
    const std::string bad = name + ": \"" + std::string(HarmlessText(value.substr(0, 64))) + "\" is not ";
    switch (option->field) {
      case Field::MinCorrelation: {
        const auto v = Number(value);
        // The comma expression sets the error and returns false in one statement.
        if (!v || *v < 0 || *v > 1) return error = bad + "a correlation from 0 to 1", false;
        parsed.minCorrelation = v;
        break;
      }
      case Field::MinSnr: {
        const auto v = Number(value);
        if (!v) return error = bad + "a number of dB", false;
        parsed.minSnrDb = v;
        break;
      }
      case Field::MaxDelay:
      case Field::MaxGain: {
        const auto v = Number(value);
        if (!v || *v < 0) return error = bad + "a number, 0 or more", false;
        (option->field == Field::MaxDelay ? parsed.maxDelayMs : parsed.maxGainDb) = v;
        break;
      }
      case Field::MaxLost:
      case Field::MaxDamaged:
      case Field::MaxClipped: {
        const auto v = Count(value);
        if (!v) return error = bad + "a count", false;
        (option->field == Field::MaxLost      ? parsed.maxLostFrames
         : option->field == Field::MaxDamaged ? parsed.maxDamagedFrames
                                              : parsed.maxClippedSamples) = v;
        break;
      }
      case Field::Digits:
        // An empty value is allowed, and it means that no digits at all should be heard. More than
        // 128 characters is refused.
        if (value.size() > 128 || value.find_first_not_of("0123456789*#ABCD") != std::string::npos)
          return error = bad + "DTMF digits (0-9 * # A-D)", false;
        parsed.digits = value;
        break;
    }
  }
  thresholds = std::move(parsed);
  return true;
}

std::vector<std::string> Misses(const Report& report, const Thresholds& t) {
  std::vector<std::string> misses;
  // An unset threshold is skipped. A set threshold on a report that was not found is always a
  // miss, whatever the figures.
  auto check = [&](bool given, const char* what, bool passes, const std::string& phrase) {
    if (!given) return;
    if (!report.found) {
      misses.push_back(std::string(what) + ": reference not found");
    } else if (!passes) {
      misses.push_back(phrase);
    }
  };
  // The pass test and the phrase are built for every field, even unset ones. value_or stops an
  // unset optional from throwing while they are built.
  check(t.minCorrelation.has_value(), "correlation", report.correlation >= t.minCorrelation.value_or(0),
        "correlation " + Fixed(report.correlation, 3) + " < " + Fixed(t.minCorrelation.value_or(0), 3));
  check(t.minSnrDb.has_value(), "snr", report.snrDb >= t.minSnrDb.value_or(0),
        "snr " + Fixed(report.snrDb, 1) + " dB < " + Fixed(t.minSnrDb.value_or(0), 1));
  check(t.maxLostFrames.has_value(), "lost", report.lostFrames <= t.maxLostFrames.value_or(0),
        "lost " + std::to_string(report.lostFrames) + " frames > " + std::to_string(t.maxLostFrames.value_or(0)));
  check(t.maxDamagedFrames.has_value(), "damaged", report.damagedFrames <= t.maxDamagedFrames.value_or(0),
        "damaged " + std::to_string(report.damagedFrames) + " frames > " +
            std::to_string(t.maxDamagedFrames.value_or(0)));
  // Delay and gain are compared by magnitude, so -40 ms passes a 40 ms limit. The phrase still
  // prints the signed value.
  check(t.maxDelayMs.has_value(), "delay", std::fabs(report.delayMs) <= t.maxDelayMs.value_or(0),
        "delay " + Fixed(report.delayMs, 1) + " ms > " + Fixed(t.maxDelayMs.value_or(0), 1));
  check(t.maxGainDb.has_value(), "gain", std::fabs(report.gainDb) <= t.maxGainDb.value_or(0),
        "gain " + Fixed(report.gainDb, 1) + " dB beyond +/-" + Fixed(t.maxGainDb.value_or(0), 1));
  check(t.maxClippedSamples.has_value(), "clipped", report.clippedSamples <= t.maxClippedSamples.value_or(0),
        "clipped " + std::to_string(report.clippedSamples) + " samples > " +
            std::to_string(t.maxClippedSamples.value_or(0)));
  // The digits must match exactly, including their order and any repeats.
  check(t.digits.has_value(), "digits", report.digits == t.digits.value_or(""),
        "digits \"" + report.digits + "\" not \"" + t.digits.value_or("") + "\"");
  return misses;
}

}  // namespace audio::compare
