// What the call buttons ask of the line component. Written over any object
// with the component's operations, so tests can answer for the telephony
// service where the simulated line cannot be made to (an accepted answer
// with no call, an open that fails then succeeds); the window passes its
// TmkTAPI.
#pragma once

#include "app/event_log_lines.h"
#include "platform/classlib/classes.h"
#include "platform/ui/ui.h"
#include "telephony/tapi.h"

template <class Line>
void OpenTapiDeviceCommand(Line& line) {
  unsigned long deviceId = 0xFFFFFFFF;
  LINEDEVCAPS* caps = nullptr;
  try {
    caps = line.GetDeviceCapabilities(deviceId, false);
  } catch (...) {
    // With no device chosen yet the first query cannot succeed; the second
    // one lets the operator choose, and its failure is the operator's to see.
    caps = line.GetDeviceCapabilities(deviceId, true);
  }
  if (!caps) return;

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
  if (line.OpenDevice(deviceId, false, false)) return;
  line.SetPrivileges(monitorAndOwner);
  if (line.OpenDevice(deviceId, true, false)) return;
  ShowMessage(OpenFailedText(line.TAPIVersionString()));
}

// Returns whether the operator confirmed the number.
template <class Line>
bool MakeACallCommand(Line& line, AnsiString& asCallPhoneNumber) {
  AnsiString number = asCallPhoneNumber;
  if (!InputQuery("Enter Phone # to call", "Phone #:", number)) return false;
  asCallPhoneNumber = number;
  // Whether the service took the request shows in the log through the
  // call's own events, so the result adds nothing here.
  line.MakeACall("Test Call", asCallPhoneNumber, 0, false, 0, nullptr);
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
