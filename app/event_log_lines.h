// The window's event log: the vocabulary it names line messages with, and
// the text of every line it writes. Plain code, so the log reads the same in
// the window, the console and the tests.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/classlib/sysutils.h"
#include "platform/os/windef.h"
#include "telephony/digit_source.h"
#include "telephony/heard_tones.h"

// A value the log recognises: its constant name as the log shows it and a
// description for the person reading the log.
struct LogLabel {
  DWORD value;
  const char* label;
  const char* description;
  // What the log line carries in place of the description, when the two
  // differ; the log of a few agent messages keeps a placeholder.
  const char* logText = nullptr;
  const char* Text() const { return logText ? logText : description; }
};

// The message ids 0 to 31, in value order.
std::span<const LogLabel> MessageLabels();
// The single-flag call-information states, reported with LINE_CALLINFO.
std::span<const LogLabel> CallInfoStateLabels();
// The call states, reported with LINE_CALLSTATE.
std::span<const LogLabel> CallStateLabels();
// The modes the log names for one call state (empty for most states).
std::span<const LogLabel> CallStateModeLabels(DWORD callState);
// The line device states, reported with LINE_LINEDEVSTATE.
std::span<const LogLabel> DeviceStateLabels();

// The entry for `value`, or none; equality only, so combined flags match nothing.
const LogLabel* FindLogLabel(std::span<const LogLabel> table, DWORD value);

// Which event a log line was built from, as the component raised it: what a
// script's `event` command matches. A far end can put any text into a line
// (a caller's name), never into these.
struct EventLabels {
  const char* label = nullptr;  // the entry a message was decoded as, or the event's name
  const char* mode = nullptr;   // the mode a call state's line names in its Param1 brackets
  bool Has(std::string_view name) const;
};

// The labels of the specific handlers' lines: the component's event names.
inline constexpr EventLabels kTapiErrorLabels{"OnTapiError"};
inline constexpr EventLabels kCallerIDLabels{"OnCallerIDEvent"};
inline constexpr EventLabels kCallConnectedLabels{"OnCallConnectedEvent"};
inline constexpr EventLabels kCallDisconnectedLabels{"OnCallDisconnectedEvent"};
inline constexpr EventLabels kCallRingLabels{"OnCallRingEvent"};
inline constexpr EventLabels kCallHoldLabels{"OnCallHoldEvent"};

// The lines of digits and tones, beside the generic line of their message.
// The event's name is the label; the mode names what kind of line it is,
// as the API names it, so a script can wait for a digit's end or a
// gathering that ended on its termination digit.
EventLabels DigitLabels(DWORD dwDigitMode);
inline constexpr EventLabels kCallToneLabels{"OnCallToneEvent"};
EventLabels MediaLabels(DWORD dwMediaMode);
EventLabels DigitsGatheredLabels(DWORD dwTermination);
EventLabels GenerateLabels(DWORD dwTermination);

struct DecodedEvent {
  AnsiString line;
  EventLabels labels;  // none for the unknown shapes
};

// The decoded line of one line message. `callerIDFlags` is the caller flags
// of the call information the component held with the message, none when it
// held none.
DecodedEvent DecodeCallInfoEvent(DWORD messageId, DWORD param1, DWORD param2, std::optional<DWORD> callerIDFlags);
AnsiString CallInfoEventLine(DWORD messageId, DWORD param1, DWORD param2, std::optional<DWORD> callerIDFlags);

AnsiString TapiErrorLine(const AnsiString& asErrorDesc, int iErrorSection, int iFunctionID);
// The name and number are the far end's: see HarmlessText.
AnsiString CallerIDLine(const AnsiString& asName, const AnsiString& asNumber, int iCallType);
AnsiString CallConnectedLine();
AnsiString CallDisconnectedLine();
// "... the call is on hold." or "... the call is back from hold."
AnsiString CallHoldLine(bool held);
AnsiString RingLine(int iRingCount);
// "Digit heard: 5 (in-band)", "Digit ended: # (RFC 4733)". The digit is the
// far end's: anything but a key of the pad shows as '?'.
AnsiString DigitLine(char cDigit, DWORD dwDigitMode, telephony::DigitSource source);
// "Tone heard: busy tone".
AnsiString ToneLine(telephony::HeardTone tone);
// "Media heard: fax".
AnsiString MediaLine(DWORD dwMediaMode);
// "Digits gathered: 123# (termination digit)"; "none" when none came.
AnsiString DigitsGatheredLine(const AnsiString& asDigits, DWORD dwTermination);
// The same without its "Digits gathered: ".
AnsiString GatheredDigitsText(const AnsiString& asDigits, DWORD dwTermination);
// "Digits sent: 123#", "Digits cut short: 123#"; none for a tone's end.
std::optional<AnsiString> DigitsSentLine(const AnsiString& asDigits, DWORD dwTermination);
// Whether a text is only keys of the pad: what can be sent and compared.
bool IsDigitText(std::string_view text);

// Lines of the operator's commands.
// What hold, unhold or transfer asked of the line and whether it took it:
// "Hold requested for hCall Handle: 65537", or the component's refusal.
AnsiString HoldRequestLine(const AnsiString& what, DWORD hCall, long result, const AnsiString& refusal);
AnsiString AnswerResultLine(bool accepted, DWORD hCall);
AnsiString OpenFailedText(const AnsiString& tapiVersion);
AnsiString RecordingDoneLine();

// What the bench did that its line reports nothing of, one line each.
// Names, numbers and file names come from outside the bench (a far end, a
// line's driver, whoever typed the field): made harmless and bounded.
// "Line opened: device 0 (Simulated line 0)".
AnsiString LineOpenedLine(unsigned long device, const AnsiString& name);
// "Call dialled: 5551234".
AnsiString CallDialledLine(const AnsiString& number);
// "Play started: hello.wav", "Play finished: hello.wav (2.5 s)".
AnsiString PlayStartedLine(const AnsiString& file);
AnsiString PlayFinishedLine(const AnsiString& file, double seconds);
// "Recording started: calls/x.wav", "Recording saved: calls/x.wav (4.0 s)".
AnsiString RecordingStartedLine(const AnsiString& file);
AnsiString RecordingSavedLine(const AnsiString& file, double seconds);
// A recording named per call whose file could not be made; nothing is
// recorded then.
AnsiString RecordingFileFailedLine(const AnsiString& reason);
// The bench goes on without its call history.
AnsiString CallHistoryUnavailableLine(const AnsiString& reason);

// HarmlessText, cut to at most `maxBytes` bytes on a character's boundary
// with "..." in place of the rest: a far end may send a name of any length.
AnsiString BoundedText(std::string_view text, std::size_t maxBytes);
