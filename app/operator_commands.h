// What the call buttons ask of the line component. Written over any object
// with the component's operations, so tests can answer for the telephony
// service where the simulated line cannot be made to (an accepted answer
// with no call, an open that fails then succeeds); the window passes its
// TmkTAPI.
#pragma once

#include <functional>
#include <optional>

#include "app/event_log_lines.h"
#include "platform/classlib/classes.h"
#include "platform/ui/ui.h"
#include "telephony/tapi.h"

// Returns whether the line is open. A device named by the caller (a script
// does) is nobody's to pick: a device whose capabilities cannot be read
// ends the command with that failure, and the second open does not prompt.
template <class Line>
bool OpenTapiDeviceCommand(Line& line, std::optional<unsigned long> namedDevice = std::nullopt) {
  unsigned long deviceId = namedDevice.value_or(0xFFFFFFFF);
  LINEDEVCAPS* caps = nullptr;
  if (namedDevice) {
    caps = line.GetDeviceCapabilities(deviceId, false);
  } else {
    try {
      caps = line.GetDeviceCapabilities(deviceId, false);
    } catch (...) {
      // With no device chosen yet the first query cannot succeed; the second
      // one lets the operator choose, and its failure is the operator's to see.
      caps = line.GetDeviceCapabilities(deviceId, true);
    }
  }
  if (!caps) return false;

  // Only ever adds: a device opened earlier keeps the modes it brought.
  const DWORD listed = caps->dwMediaModes;
  if (listed & LINEMEDIAMODE_AUTOMATEDVOICE) {
    line.SetMediaModes(line.MediaModes() | static_cast<int>(LINEMEDIAMODE_AUTOMATEDVOICE));
    if (listed & LINEMEDIAMODE_INTERACTIVEVOICE)
      line.SetMediaModes(line.MediaModes() | static_cast<int>(LINEMEDIAMODE_INTERACTIVEVOICE));
  } else if (listed & LINEMEDIAMODE_DATAMODEM) {
    line.SetMediaModes(line.MediaModes() | static_cast<int>(LINEMEDIAMODE_DATAMODEM));
  }

  const int monitorAndOwner = static_cast<int>(LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER);
  line.SetPrivileges(monitorAndOwner);
  if (line.OpenDevice(deviceId, false, false)) return true;
  line.SetPrivileges(monitorAndOwner);
  if (line.OpenDevice(deviceId, !namedDevice, false)) return true;
  ShowMessage(OpenFailedText(line.TAPIVersionString()));
  return false;
}

// Make A Call once the number is known: a script gives it outright, the
// prompt asks for it. The number is remembered as the prompt's next text.
// The placed call's handle is written to *phCurrentCall when the request
// completes, so Hangup can abandon a call that is still dialling or ringing
// (or ended busy) before any event names it; the storage must outlive the
// request. An accepted request shows in the log through the call's own
// events; a refused one would show nothing, so its reason is logged.
// Returns whether the line took the request.
template <class Line>
bool DialNumberCommand(Line& line, AnsiString& asCallPhoneNumber, const AnsiString& number,
                       unsigned long* phCurrentCall, TStrings& log) {
  asCallPhoneNumber = number;
  AnsiString errorText;
  if (line.MakeACall("Test Call", asCallPhoneNumber, 0, false, 0, phCurrentCall, &errorText)) return true;
  log.Add(errorText);
  return false;
}

// Returns whether the operator confirmed the number; *accepted, when
// asked, whether the line then took the request.
template <class Line>
bool MakeACallCommand(Line& line, AnsiString& asCallPhoneNumber, unsigned long* phCurrentCall, TStrings& log,
                      bool* accepted = nullptr) {
  AnsiString number = asCallPhoneNumber;
  if (!InputQuery("Enter Phone # to call", "Phone #:", number)) return false;
  const bool took = DialNumberCommand(line, asCallPhoneNumber, number, phCurrentCall, log);
  if (accepted) *accepted = took;
  return true;
}

// The current call is only read: the component's events own it.
template <class Line>
void AnswerCallCommand(Line& line, HCALL hCurrentCall, TStrings& log) {
  if (!line.AutomatedVoiceAllowed()) return;
  unsigned long hCall = hCurrentCall;
  const long result = line.AnswerTheLine(hCall, nullptr);
  log.Add(AnswerResultLine(result > 0, hCurrentCall));
}

template <class Line>
void HangupCallCommand(Line& line, HCALL hCurrentCall) {
  unsigned long hCall = hCurrentCall;
  line.CloseCall(hCall);
}

// Told when the line is asked to play or record, and when that ended
// (after the command's own result line); not at all when the line may not
// carry voice and nothing was asked.
struct SoundCommandHooks {
  std::function<void()> started;
  std::function<void(bool ok)> finished;
};

// Returns only when the sound has finished or failed; the component keeps
// the window's messages flowing meanwhile. A failure is shown twice, in the
// log and in a box, even when the component gave no text: the operator
// pressed a button and must see that nothing was played.
template <class Line>
void PlaySoundCommand(Line& line, const AnsiString& soundFile, TStrings& log, const SoundCommandHooks& hooks = {}) {
  if (!line.AutomatedVoiceAllowed()) return;
  AnsiString errorText;
  if (hooks.started) hooks.started();
  if (line.PlayASound(soundFile, &errorText)) {
    if (hooks.finished) hooks.finished(true);
    return;
  }
  log.Add(errorText);
  if (hooks.finished) hooks.finished(false);
  ShowMessage(errorText);
}

// The maximum time and the quiet time are converted strictly before
// anything starts: a text that is not a number raises the conversion error
// to the click's own exception box, and no recording is begun with a time
// nobody asked for. Returns when the recording has ended: at its maximum
// time, once the far end has been quiet for the quiet time, by Stop
// Recording or when the call goes.
template <class Line>
void RecordSoundCommand(Line& line, const AnsiString& soundFile, const AnsiString& maxSecondsText,
                        const AnsiString& quietSecondsText, HCALL hCurrentCall, TStrings& log,
                        const SoundCommandHooks& hooks = {}) {
  if (!line.AutomatedVoiceAllowed()) return;
  AnsiString errorText;
  const int maxSeconds = StrToInt(maxSecondsText);
  line.SetRecordQuietSecs(StrToInt(quietSecondsText));
  unsigned long hCall = hCurrentCall;
  if (hooks.started) hooks.started();
  const bool ok = line.RecordASound(soundFile, hCall, maxSeconds, &errorText, nullptr);
  log.Add(ok ? RecordingDoneLine() : errorText);
  if (hooks.finished) hooks.finished(ok);
}

template <class Line>
void StopRecordingCommand(Line& line) {
  line.StopRecording();
}

// Send Digits: the digits go into the current call. The line's refusal
// (no call, a key the pad does not have) is logged, since nothing else
// would show that no digit was sent; what was sent shows when the sending
// ends. Returns whether the line took them.
template <class Line>
bool SendDigitsCommand(Line& line, const AnsiString& digits, HCALL hCurrentCall, TStrings& log) {
  unsigned long hCall = hCurrentCall;
  AnsiString errorText;
  if (line.SendDigits(hCall, digits, 0, &errorText) == 0) return true;
  log.Add(errorText);
  return false;
}
