// The handlers that turn the component's events into log lines. What each
// line says lives in event_log_lines; these decide when and what else the
// window does with the event.
#include <utility>

#include "app/FormTAPIMain.h"
#include "app/event_log_lines.h"
#include "platform/ui/ui.h"

void TForm1::LogEvent(const AnsiString& line, const EventLabels& labels) {
  const EventLabels* outer = std::exchange(loggingEvent_, &labels);
  try {
    memoTAPI->Lines.Add(line);
  } catch (...) {
    loggingEvent_ = outer;
    throw;
  }
  loggingEvent_ = outer;
}

void TForm1::mkTAPITapiError(AnsiString asErrorDesc, int iErrorSection, int iFunctionID) {
  const AnsiString line = TapiErrorLine(asErrorDesc, iErrorSection, iFunctionID);
  LogEvent(line, kTapiErrorLabels);
  ShowMessage(line);
}

void TForm1::mkTAPICallerIDEvent(AnsiString asName, AnsiString asNumber, int iCallType, HCALL hCall) {
  hCurrentCall = hCall;
  LogEvent(CallerIDLine(asName, asNumber, iCallType), kCallerIDLabels);
}

void TForm1::mkTAPICallConnectedEvent(AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL hCall) {
  LogEvent(CallConnectedLine(), kCallConnectedLabels);
  hCurrentCall = hCall;
}

void TForm1::mkTAPICallDisconnectedEvent(HCALL hCall) {
  LogEvent(CallDisconnectedLine(), kCallDisconnectedLabels);
  // The handle is kept although the component releases it right after this
  // handler: the operator's next Hangup shows what the line says to it.
  hCurrentCall = hCall;
  // Mostly the component has ended the recording by now; asking again does
  // nothing then, and otherwise keeps a recording from outliving its call.
  mkTAPI->StopRecording();
}

void TForm1::mkTAPICallRingEvent(int iRingCount, HCALL&) { LogEvent(RingLine(iRingCount), kCallRingLabels); }

void TForm1::mkTAPICallInfoEvent(LINEMESSAGE* cbData, LINECALLINFO* pLineCallInfo) {
  // The component never raises this without a message; nothing to decode then.
  if (!cbData) return;
  std::optional<DWORD> callerIDFlags;
  if (pLineCallInfo) callerIDFlags = pLineCallInfo->dwCallerIDFlags;
  const DecodedEvent decoded =
      DecodeCallInfoEvent(cbData->dwMessageID, cbData->dwParam1, cbData->dwParam2, callerIDFlags);
  LogEvent(decoded.line, decoded.labels);
}
