// The log's lines for digits and tones: which digit or tone, how it came,
// and how a gathering or a sending ended, in words rather than codes.
#include <string_view>

#include "app/event_log_lines.h"
#include "telephony/tapi_constants.h"

namespace {

// The sixteen keys of a tone pad: IsDigitText accepts only text made of these, and PadText keeps
// only these.
constexpr std::string_view kPadKeys = "0123456789*#ABCD";

// Maps a gathering's end to its constant's name, which becomes the mode label an `event` wait
// matches. Any other value gives null, so the event carries only its own label.
const char* GatherTermLabel(DWORD termination) {
  switch (termination) {
    case LINEGATHERTERM_BUFFERFULL:
      return "LINEGATHERTERM_BUFFERFULL";
    case LINEGATHERTERM_TERMDIGIT:
      return "LINEGATHERTERM_TERMDIGIT";
    case LINEGATHERTERM_FIRSTTIMEOUT:
      return "LINEGATHERTERM_FIRSTTIMEOUT";
    case LINEGATHERTERM_INTERTIMEOUT:
      return "LINEGATHERTERM_INTERTIMEOUT";
    case LINEGATHERTERM_CANCEL:
      return "LINEGATHERTERM_CANCEL";
    default:
      return nullptr;
  }
}

// Gives the same endings in words for the log line. An unlisted value still shows as its number,
// for example "ended for reason 64".
AnsiString GatherTermText(DWORD termination) {
  switch (termination) {
    case LINEGATHERTERM_BUFFERFULL:
      return "all digits asked for";
    case LINEGATHERTERM_TERMDIGIT:
      return "termination digit";
    case LINEGATHERTERM_FIRSTTIMEOUT:
      return "no first digit in time";
    case LINEGATHERTERM_INTERTIMEOUT:
      return "no next digit in time";
    case LINEGATHERTERM_CANCEL:
      return "cancelled";
    default:
      return "ended for reason " + IntToStr(static_cast<int>(termination));
  }
}

// Only the pad's keys reach the log as they are: a service that let
// anything else through must not put a far end's bytes on a terminal.
AnsiString PadText(std::string_view text) {
  AnsiString shown;
  // Each byte off the pad becomes one '?', so "12\n" shows as "12?" and keeps its length.
  for (char c : text) shown += kPadKeys.find(c) != std::string_view::npos ? c : '?';
  return shown;
}

}  // namespace

// Empty text is not digits. Otherwise every byte must be a pad key, so "12#" passes and "1 2"
// fails.
bool IsDigitText(std::string_view text) {
  return !text.empty() && text.find_first_not_of(kPadKeys) == std::string_view::npos;
}

// Only the two DTMF modes get a mode label; any other mode leaves it null, and the line then
// answers only to `event OnCallDigitEvent`.
EventLabels DigitLabels(DWORD dwDigitMode) {
  return {"OnCallDigitEvent", dwDigitMode == LINEDIGITMODE_DTMFEND ? "LINEDIGITMODE_DTMFEND"
                              : dwDigitMode == LINEDIGITMODE_DTMF  ? "LINEDIGITMODE_DTMF"
                                                                   : nullptr};
}

EventLabels MediaLabels(DWORD dwMediaMode) {
  return {"OnCallMediaEvent", dwMediaMode == LINEMEDIAMODE_G3FAX       ? "LINEMEDIAMODE_G3FAX"
                              : dwMediaMode == LINEMEDIAMODE_DATAMODEM ? "LINEMEDIAMODE_DATAMODEM"
                                                                       : nullptr};
}

EventLabels DigitsGatheredLabels(DWORD dwTermination) {
  return {"OnCallDigitsGatheredEvent", GatherTermLabel(dwTermination)};
}

// Only done and cancel get a mode label; any other termination leaves it null.
EventLabels GenerateLabels(DWORD dwTermination) {
  return {"OnCallGenerateEvent", dwTermination == LINEGENERATETERM_DONE     ? "LINEGENERATETERM_DONE"
                                 : dwTermination == LINEGENERATETERM_CANCEL ? "LINEGENERATETERM_CANCEL"
                                                                            : nullptr};
}

// DTMFEND gives "Digit ended", and any other mode gives "Digit heard". The source is appended in
// parentheses unless it is Unknown.
AnsiString DigitLine(char cDigit, DWORD dwDigitMode, telephony::DigitSource source) {
  AnsiString line = dwDigitMode == LINEDIGITMODE_DTMFEND ? "Digit ended: " : "Digit heard: ";
  line += PadText(std::string_view(&cDigit, 1));
  if (source != telephony::DigitSource::Unknown) line += AnsiString(" (") + telephony::DigitSourceName(source) + ")";
  return line;
}

AnsiString ToneLine(telephony::HeardTone tone) { return AnsiString("Tone heard: ") + telephony::InfoOf(tone).name; }

// Fax and data modem get words; any other mode shows as its number.
AnsiString MediaLine(DWORD dwMediaMode) {
  if (dwMediaMode == LINEMEDIAMODE_G3FAX) return "Media heard: fax";
  if (dwMediaMode == LINEMEDIAMODE_DATAMODEM) return "Media heard: data modem";
  return "Media heard: mode " + IntToStr(static_cast<int>(dwMediaMode));
}

// An empty gathering reads, for example, "none (no first digit in time)".
AnsiString GatheredDigitsText(const AnsiString& asDigits, DWORD dwTermination) {
  return (asDigits.empty() ? AnsiString("none") : PadText(asDigits)) + " (" + GatherTermText(dwTermination) + ")";
}

AnsiString DigitsGatheredLine(const AnsiString& asDigits, DWORD dwTermination) {
  return "Digits gathered: " + GatheredDigitsText(asDigits, dwTermination);
}

// Nothing is logged when no digits went out. DONE gives "Digits sent", and any other termination
// gives "Digits cut short".
std::optional<AnsiString> DigitsSentLine(const AnsiString& asDigits, DWORD dwTermination) {
  if (asDigits.empty()) return std::nullopt;
  return (dwTermination == LINEGENERATETERM_DONE ? "Digits sent: " : "Digits cut short: ") + PadText(asDigits);
}
