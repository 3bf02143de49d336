// The handlers that turn the component's events into log lines. What each
// line says lives in event_log_lines; these decide when and what else the
// window does with the event.
#include "app/FormTAPIMain.h"
#include "app/event_log_lines.h"
#include "platform/ui/ui.h"

void TForm1::mkTAPITapiError(AnsiString asErrorDesc, int iErrorSection, int iFunctionID) {
  const AnsiString line = TapiErrorLine(asErrorDesc, iErrorSection, iFunctionID);
  memoTAPI->Lines.Add(line);
  ShowMessage(line);
}

void TForm1::mkTAPICallerIDEvent(AnsiString asName, AnsiString asNumber, int iCallType, HCALL hCall) {
  hCurrentCall = hCall;
  memoTAPI->Lines.Add(CallerIDLine(asName, asNumber, iCallType));
}

void TForm1::mkTAPICallConnectedEvent(AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL hCall) {
  memoTAPI->Lines.Add(CallConnectedLine());
  hCurrentCall = hCall;
}

void TForm1::mkTAPICallDisconnectedEvent(HCALL hCall) {
  memoTAPI->Lines.Add(CallDisconnectedLine());
  // The handle is kept although the component releases it right after this
  // handler: the operator's next Hangup shows what the line says to it.
  hCurrentCall = hCall;
  // Mostly the component has ended the recording by now; asking again does
  // nothing then, and otherwise keeps a recording from outliving its call.
  mkTAPI->StopRecording();
}

void TForm1::mkTAPICallRingEvent(int iRingCount, HCALL&) { memoTAPI->Lines.Add(RingLine(iRingCount)); }

void TForm1::mkTAPICallInfoEvent(LINEMESSAGE* cbData, LINECALLINFO* pLineCallInfo) {
  // The component never raises this without a message; nothing to decode then.
  if (!cbData) return;
  std::optional<DWORD> callerIDFlags;
  if (pLineCallInfo) callerIDFlags = pLineCallInfo->dwCallerIDFlags;
  memoTAPI->Lines.Add(CallInfoEventLine(cbData->dwMessageID, cbData->dwParam1, cbData->dwParam2, callerIDFlags));
}
