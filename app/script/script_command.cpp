/*
 * Turns a command line into a ScriptCommand without carrying anything out. SplitCommand separates
 * the lower-cased first word, ParseScriptCommand decides whether that word is a script command,
 * and SplitArguments breaks the rest into quoted or unquoted words for the commands that take
 * them. Numbers go through strict parsers that accept only plain decimal digits within a fixed
 * range, so a bad value becomes an Invalid command with a line for the operator rather than a
 * clamped one. Words outside these commands come back as Other for the interpreter's own tables.
 */
#include "app/script/script_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/event_log_lines.h"

namespace {

constexpr const char* kBlanks = " \t";

// Plain decimal only: strtod alone would take "1e9", "inf" and "0x10".
std::optional<double> ParseSeconds(const AnsiString& text) {
  // '1.5' passes. '.5' has no whole part, '5.' has an empty fraction and '1.2.3' has a fraction
  // with a point, so all three are refused; '-1' fails the digit test.
  const std::size_t point = text.find('.');
  const AnsiString whole = text.substr(0, point);
  const AnsiString fraction = point == AnsiString::npos ? AnsiString() : text.substr(point + 1);
  auto digits = [](const AnsiString& s) { return s.find_first_not_of("0123456789") == AnsiString::npos; };
  if (whole.empty() || !digits(whole) || !digits(fraction) || (point != AnsiString::npos && fraction.empty()))
    return std::nullopt;
  const double seconds = std::strtod(text.c_str(), nullptr);
  // Any value over kMaxWaitSeconds, such as '86400.5', is refused, and isfinite also turns away a
  // digit string too long for a double.
  if (!std::isfinite(seconds) || seconds > kMaxWaitSeconds) return std::nullopt;
  return seconds;
}

// Device numbers are what the device list shows: plain decimal, 32 bits.
std::optional<unsigned long> ParseDevice(const AnsiString& text) {
  // Ten digits at most keeps strtoull far from overflow; '4294967295' still passes here and is
  // turned away below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != AnsiString::npos) return std::nullopt;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  // 0xFFFFFFFF means "no device chosen" to the open command.
  if (value >= 0xFFFFFFFFull) return std::nullopt;
  return static_cast<unsigned long>(value);
}

// A count of digits: plain decimal, 1 to kMaxScriptDigits.
std::optional<int> ParseCount(const AnsiString& text) {
  // Three digits keep atoi in range; '000' gives 0 and '256' exceeds kMaxScriptDigits, so both are
  // refused.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != AnsiString::npos) return std::nullopt;
  const int count = std::atoi(text.c_str());
  if (count < 1 || count > kMaxScriptDigits) return std::nullopt;
  return count;
}

ScriptCommand Invalid(AnsiString error) {
  ScriptCommand c;
  c.kind = ScriptCommand::Kind::Invalid;
  c.error = std::move(error);
  return c;
}

// gather N [TERM] [SECS] [EXPECT] and digit [SECS] [EXPECT]; the words
// after the command's own.
ScriptCommand ParseGather(const AnsiString& word, const std::vector<AnsiString>& args) {
  const bool one = word == "digit";
  const AnsiString usage = one ? "digit [SECONDS] [EXPECTED]" : "gather N [TERMINATION|-] [SECONDS] [EXPECTED]";
  const std::size_t most = one ? 2 : 4;
  // digit takes at most SECONDS and EXPECTED; gather needs N and takes at most four words.
  if ((!one && args.empty()) || args.size() > most) return Invalid(word + ": " + usage);
  ScriptCommand c;
  c.kind = ScriptCommand::Kind::Gather;
  c.text = word;
  c.seconds = kDefaultDigitSeconds;
  std::size_t next = 0;
  if (one) {
    c.count = 1;
  } else {
    const std::optional<int> count = ParseCount(args[next++]);
    if (!count)
      return Invalid("gather: '" + args[0] + "' is not a number of digits from 1 to " + IntToStr(kMaxScriptDigits));
    c.count = *count;
    // The word after N is always the termination, so a gather with seconds and no termination is
    // written 'gather 4 - 5'.
    if (next < args.size()) {
      const AnsiString& term = args[next++];
      if (term != "-" && !IsDigitText(term))
        return Invalid("gather: '" + term + "' are not termination digits (0-9 * # A-D, or - for none)");
      if (term != "-") c.termination = term;
    }
  }
  if (next < args.size()) {
    const std::optional<double> seconds = ParseSeconds(args[next]);
    // Zero is refused here, while a wait's seconds may be 0.
    if (!seconds || *seconds <= 0)
      return Invalid(word + ": '" + args[next] + "' is not a number of seconds above 0 and up to " +
                     SecondsText(kMaxWaitSeconds));
    c.seconds = *seconds;
    ++next;
  }
  if (next < args.size()) {
    const AnsiString& expected = args[next];
    // Expected digits cannot outnumber the count: 'digit 5 12' is refused because digit gathers
    // one.
    if (!IsDigitText(expected) || static_cast<int>(expected.size()) > c.count)
      return Invalid(word + ": '" + expected + "' cannot come: at most " + IntToStr(c.count) + " of 0-9 * # A-D");
    c.expected = expected;
  }
  return c;
}

}  // namespace

CommandSplit SplitCommand(const AnsiString& line) {
  const AnsiString trimmed = Trim(line);
  const std::size_t blank = trimmed.find_first_of(kBlanks);
  if (blank == AnsiString::npos) return {LowerCase(trimmed), AnsiString()};
  // Only the word is lower-cased: '  Wait "A b" 5' gives the word 'wait' and the arguments '"A b"
  // 5' untouched.
  return {LowerCase(trimmed.substr(0, blank)), Trim(trimmed.substr(blank))};
}

bool IsCommentOrBlank(const AnsiString& line) {
  const AnsiString trimmed = Trim(line);
  // A '#' counts as a comment only as the first character after leading blanks; 'call 5 # x' is
  // not a comment.
  return trimmed.empty() || trimmed[0] == '#';
}

std::optional<std::vector<AnsiString>> SplitArguments(const AnsiString& arguments, AnsiString& error) {
  std::vector<AnsiString> words;
  std::size_t i = 0;
  const std::size_t n = arguments.size();
  while (i < n) {
    if (arguments[i] == ' ' || arguments[i] == '\t') {
      ++i;
      continue;
    }
    AnsiString word;
    bool quoted = false;
    for (; i < n; ++i) {
      const char c = arguments[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      // Quotes may open and close inside a word: ab"c d"e is the one word 'abc de', and "" alone
      // gives an empty word.
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i + 1 < n && (arguments[i + 1] == '"' || arguments[i + 1] == '\\')) {
        word += arguments[++i];
      } else {
        word += c;
      }
    }
    if (quoted) {
      error = "a quote is not closed";
      return std::nullopt;
    }
    words.push_back(std::move(word));
  }
  return words;
}

ScriptCommand ParseScriptCommand(const CommandSplit& command) {
  const AnsiString& word = command.word;
  // What a check compares and how is the check's own business; here only
  // which of them is asked for.
  if (word == "check") {
    // check and looptest skip SplitArguments and keep their arguments raw for the target; a bare
    // 'check' gives an empty word and is refused.
    const AnsiString what = SplitCommand(command.arguments).word;
    if (what != "heard" && what != "recording")
      return Invalid("check: give what to check and the reference: check heard|recording REFERENCE [--min-snr DB ...]");
    ScriptCommand c;
    c.kind = ScriptCommand::Kind::Check;
    c.text = command.arguments;
    return c;
  }
  if (word == "looptest") {
    if (command.arguments.empty())
      return Invalid(
          "looptest: give the far end's address and the reference: looptest ADDRESS REFERENCE [--max-lost N ...]");
    ScriptCommand c;
    c.kind = ScriptCommand::Kind::LoopTest;
    c.text = command.arguments;
    return c;
  }
  if (word != "wait" && word != "event" && word != "open" && word != "call" && word != "digits" && word != "gather" &&
      word != "digit" && word != "tones")
    return {};
  AnsiString error;
  const std::optional<std::vector<AnsiString>> args = SplitArguments(command.arguments, error);
  if (!args) return Invalid(word + ": " + error);
  if (word == "gather" || word == "digit") return ParseGather(word, *args);
  if (word == "tones") {
    ScriptCommand c;
    c.kind = ScriptCommand::Kind::Tones;
    if (args->empty()) return c;
    if (args->size() == 1 && ((*args)[0] == "on" || (*args)[0] == "off")) {
      c.on = (*args)[0] == "on";
      return c;
    }
    return Invalid("tones: on or off: tones on|off");
  }

  ScriptCommand c;
  if (word == "wait" || word == "event") {
    c.event = word == "event";
    if (args->empty() || args->size() > 2)
      return Invalid(c.event ? AnsiString("event: give the event's label and, if you like, the seconds: "
                                          "event LABEL [SECONDS]")
                             : AnsiString("wait: give the text to wait for and, if you like, the seconds: "
                                          "wait TEXT [SECONDS]; quote a text with blanks"));
    // An empty text would be met by any line, which is never what was meant.
    if ((*args)[0].empty())
      return Invalid(word + (c.event ? ": the label is empty" : ": the text to wait for is empty"));
    c.kind = ScriptCommand::Kind::Wait;
    c.text = (*args)[0];
    if (args->size() == 2) {
      const std::optional<double> seconds = ParseSeconds((*args)[1]);
      if (!seconds)
        return Invalid(word + ": '" + (*args)[1] + "' is not a number of seconds from 0 to " +
                       SecondsText(kMaxWaitSeconds));
      c.seconds = *seconds;
    }
    return c;
  }
  if (args->empty()) return {};  // the button, with its dialog, prompt or field
  if (word == "digits") {
    // Several words are one sequence: "digits 12 34" sends 1234.
    AnsiString digits;
    for (const AnsiString& a : *args) digits += a;
    // The joined digits, not each word, are checked against kMaxScriptDigits.
    if (!IsDigitText(digits) || static_cast<int>(digits.size()) > kMaxScriptDigits)
      return Invalid("digits: '" + digits + "' cannot be sent: up to " + IntToStr(kMaxScriptDigits) +
                     " of 0-9 * # A-D");
    c.kind = ScriptCommand::Kind::Digits;
    c.text = digits;
    return c;
  }
  // Only open and call reach this point, each taking one word, so a number with blanks must be
  // quoted.
  if (args->size() > 1) return Invalid(word + ": one argument only: " + word + (word == "open" ? " N" : " NUMBER"));
  if (word == "open") {
    const std::optional<unsigned long> device = ParseDevice((*args)[0]);
    if (!device) return Invalid("open: '" + (*args)[0] + "' is not a device number");
    c.kind = ScriptCommand::Kind::Open;
    c.device = *device;
    return c;
  }
  c.kind = ScriptCommand::Kind::Call;
  c.text = (*args)[0];
  return c;
}

AnsiString SecondsText(double seconds) {
  char text[32];
  // %g keeps six significant digits: 30 gives '30', 0.5 gives '0.5' and 1234567 gives
  // '1.23457e+06'.
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}
