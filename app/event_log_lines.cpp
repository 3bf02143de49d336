/*
 * Turns line-API events and the component's own actions into the log's one-line texts.
 * DecodeCallInfoEvent sends call-info, call-state and device-state messages to their own decoders,
 * looks any other ID up in the message table, and writes a bare ID line for the rest. Each decoded
 * event also carries the labels that an `event` wait matches. Text that a caller, a file or a
 * system supplies goes through HarmlessText, and names, numbers, files and reasons also go through
 * BoundedText, which caps their bytes.
 */
#include "app/event_log_lines.h"

#include <cstdint>
#include <cstdio>

#include "platform/classlib/harmless_text.h"
#include "telephony/tapi_constants.h"

namespace {

// The log shows every number as a signed 32-bit value, so codes from the
// error range read as the negative numbers the API documents.
AnsiString Num(DWORD value) { return IntToStr(static_cast<std::int32_t>(value)); }

// Every line built from a known label starts with this, so a `wait` for it matches any decoded
// event but never an Unknown one.
const char* const prefix = "TAPI Detected an event: [";

// Gives "[LABEL] Param1: [p1] Param2: [p2] Text: [...]", with the entry's label as the only event
// label.
DecodedEvent TwoValues(const LogLabel& e, DWORD p1, DWORD p2) {
  return {
      prefix + AnsiString(e.label) + "] Param1: [" + Num(p1) + "] Param2: [" + Num(p2) + "] Text: [" + e.Text() + "]",
      {e.label}};
}

DecodedEvent OneValue(const LogLabel& e, DWORD p1) {
  return {prefix + AnsiString(e.label) + "] Param1: [" + Num(p1) + "] Text: [" + e.Text() + "]", {e.label}};
}

// Carries no labels, so only a text `wait` can catch such a line; Param2 is left out.
DecodedEvent Unknown(DWORD messageId, DWORD p1, const char* text) {
  return {"TAPI Detected an event with ID: [" + Num(messageId) + "] Param1: [" + Num(p1) + "] Text: [" + text + "]"};
}

// Only the caller-ID item gets the extra flags field; every other known item takes the plain
// two-value form.
DecodedEvent CallInfo(DWORD p1, DWORD p2, std::optional<DWORD> callerIDFlags) {
  const LogLabel* e = FindLogLabel(CallInfoStateLabels(), p1);
  if (!e) return Unknown(LINE_CALLINFO, p1, "UNKNOWN LINECALLINFOSTATE TAPI EVENT");
  if (p1 != LINECALLINFOSTATE_CALLERID) return TwoValues(*e, p1, p2);
  // A caller-ID change may come before the component could fetch any call
  // information; the line then says so instead of inventing flags.
  const AnsiString flags = callerIDFlags ? Num(*callerIDFlags) : AnsiString("N/A");
  return {prefix + AnsiString(e->label) + "] Param1: [" + Num(p1) + "] Param2: [" + Num(p2) + "] dwCallerIDFlags: [" +
              flags + "] Text: [" + e->Text() + "]",
          {e->label}};
}

// An unknown state still shows both parameters but carries no labels.
DecodedEvent CallState(DWORD p1, DWORD p2) {
  const LogLabel* state = FindLogLabel(CallStateLabels(), p1);
  if (!state)
    return {"TAPI Detected an event with ID: [" + Num(LINE_CALLSTATE) + "] Param1: [" + Num(p1) + "] Param2: [" +
            Num(p2) + "] Text: [UNKNOWN LINECALLSTATE TAPI EVENT]"};
  // When the state has a mode table and Param2 is in it, Param1 shows the mode's name instead of
  // the state's number. For example, a busy state with LINEBUSYMODE_STATION yields labels for
  // both, so `event LINEBUSYMODE_STATION` also matches it.
  if (const LogLabel* mode = FindLogLabel(CallStateModeLabels(p1), p2))
    return {prefix + AnsiString(state->label) + "] Param1: [" + mode->label + "] Text: [" + state->Text() + "]",
            {state->label, mode->label}};
  // A state with no mode table, or with a mode that is not listed, shows its number and drops
  // Param2.
  return OneValue(*state, p1);
}

DecodedEvent DeviceState(DWORD p1, DWORD p2) {
  const LogLabel* e = FindLogLabel(DeviceStateLabels(), p1);
  if (!e) return Unknown(LINE_LINEDEVSTATE, p1, "UNKNOWN LINEDEVSTATE TAPI EVENT");
  return TwoValues(*e, p1, p2);
}

}  // namespace

// A null label or mode never matches, so an event with no mode answers only to its own label.
bool EventLabels::Has(std::string_view name) const { return (label && name == label) || (mode && name == mode); }

DecodedEvent DecodeCallInfoEvent(DWORD messageId, DWORD param1, DWORD param2, std::optional<DWORD> callerIDFlags) {
  switch (messageId) {
    case LINE_CALLINFO:
      return CallInfo(param1, param2, callerIDFlags);
    case LINE_CALLSTATE:
      return CallState(param1, param2);
    case LINE_LINEDEVSTATE:
      return DeviceState(param1, param2);
    default:
      break;
  }
  // This is reached only for IDs other than the three handled above, so their entries in the
  // message table are never used here.
  if (const LogLabel* e = FindLogLabel(MessageLabels(), messageId)) return TwoValues(*e, param1, param2);
  return Unknown(messageId, param1, "UNKNOWN TAPI EVENT");
}

AnsiString CallInfoEventLine(DWORD messageId, DWORD param1, DWORD param2, std::optional<DWORD> callerIDFlags) {
  return DecodeCallInfoEvent(messageId, param1, param2, callerIDFlags).line;
}

AnsiString TapiErrorLine(const AnsiString& asErrorDesc, int iErrorSection, int iFunctionID) {
  return "Internal TAPI error in section [" + IntToStr(iErrorSection) + "] function [" + IntToStr(iFunctionID) +
         "] msg: " + asErrorDesc;
}

AnsiString CallerIDLine(const AnsiString& asName, const AnsiString& asNumber, int iCallType) {
  // The caller chooses these: a line break in them would start a line of
  // the caller's making, which a reader or a script could take for an event.
  return "TAPI Detected CallerID event: Name: " + HarmlessText(asName) + " Phone: " + HarmlessText(asNumber) +
         " Call Type: " + IntToStr(iCallType);
}

AnsiString CallConnectedLine() { return "TAPI component called CallConnected Event."; }
AnsiString CallDisconnectedLine() { return "TAPI component called CallDisconnected Event."; }
AnsiString CallHoldLine(bool held) {
  return AnsiString("TAPI component called CallHold Event: the call is ") + (held ? "on hold." : "back from hold.");
}

// A result of zero or below logs the refusal text exactly as given; a positive result names the
// request and the handle.
AnsiString HoldRequestLine(const AnsiString& what, DWORD hCall, long result, const AnsiString& refusal) {
  if (result <= 0) return refusal;
  return what + " requested for hCall Handle: " + Num(hCall);
}
AnsiString RingLine(int iRingCount) { return "Detected RING event via TAPI, RINGS: " + IntToStr(iRingCount); }

AnsiString AnswerResultLine(bool accepted, DWORD hCall) {
  return (accepted ? "Call Answered for hCall Handle: " : "FAILED TO ANSWER Call for hCall Handle: ") + Num(hCall);
}

AnsiString OpenFailedText(const AnsiString& tapiVersion) {
  return "Error Opening TAPI Device! Detected TAPI Version: " + tapiVersion;
}

AnsiString RecordingDoneLine() { return "DONE Recording!"; }

// Caps the cleaned text at maxBytes, ending with "..." when cut. For example, 10 bytes with a cap
// of 8 keep 5 bytes plus "...". With a cap of 3 or less, the result is "..." alone.
AnsiString BoundedText(std::string_view text, std::size_t maxBytes) {
  AnsiString shown = HarmlessText(text);
  if (shown.size() <= maxBytes) return shown;
  constexpr std::size_t kEllipsis = 3;
  std::size_t cut = maxBytes > kEllipsis ? maxBytes - kEllipsis : 0;
  // Never half a character: back up over UTF-8 continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
  // Backing up over continuation bytes can leave fewer than maxBytes - 3 bytes, never more.
  shown.resize(cut);
  return shown + "...";
}

namespace {

// Long enough for any real name or number, short enough to keep a line a line.
constexpr std::size_t kNameBytes = 80;
// Files and reasons get more room than names, because paths run longer.
constexpr std::size_t kFileBytes = 300;

AnsiString Seconds(double seconds) {
  char text[32];
  // Negative seconds show as 0.0. One decimal is kept, so 2.46 shows as "2.5".
  std::snprintf(text, sizeof text, "%.1f", seconds < 0 ? 0.0 : seconds);
  return text;
}

}  // namespace

// The device number goes through std::to_string rather than Num, so it shows unsigned and in full.
AnsiString LineOpenedLine(unsigned long device, const AnsiString& name) {
  return "Line opened: device " + AnsiString(std::to_string(device)) + " (" + BoundedText(name, kNameBytes) + ")";
}

AnsiString CallDialledLine(const AnsiString& number) { return "Call dialled: " + BoundedText(number, kNameBytes); }

AnsiString PlayStartedLine(const AnsiString& file) { return "Play started: " + BoundedText(file, kFileBytes); }

AnsiString PlayFinishedLine(const AnsiString& file, double seconds) {
  return "Play finished: " + BoundedText(file, kFileBytes) + " (" + Seconds(seconds) + " s)";
}

AnsiString RecordingStartedLine(const AnsiString& file) {
  return "Recording started: " + BoundedText(file, kFileBytes);
}

AnsiString RecordingSavedLine(const AnsiString& file, double seconds) {
  return "Recording saved: " + BoundedText(file, kFileBytes) + " (" + Seconds(seconds) + " s)";
}

AnsiString CallHistoryUnavailableLine(const AnsiString& reason) {
  return "Call history unavailable: " + BoundedText(reason, kFileBytes);
}

AnsiString RecordingFileFailedLine(const AnsiString& reason) {
  return "Error: the recording's file cannot be made: " + BoundedText(reason, kFileBytes);
}
