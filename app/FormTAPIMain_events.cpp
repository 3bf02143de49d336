// The handlers that turn the component's events into log lines. What each
// line says lives in event_log_lines; these decide when and what else the
// window does with the event.
#include <utility>
#include <vector>

#include "app/FormTAPIMain.h"
#include "app/event_log_lines.h"
#include "platform/ui/ui.h"
#include "telephony/tapi_constants.h"

namespace {

std::vector<telephony::HeardTone> AllHeardTones() {
  std::vector<telephony::HeardTone> tones;
  for (const telephony::HeardToneInfo& info : telephony::HeardTones()) tones.push_back(info.tone);
  return tones;
}

}  // namespace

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
  TellWatchers([&](TCallWatcher& w) { w.CallerID(hCall, asName, asNumber, iCallType); });
}

void TForm1::mkTAPICallConnectedEvent(AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL hCall) {
  LogEvent(CallConnectedLine(), kCallConnectedLabels);
  hCurrentCall = hCall;
  WatchCurrentCall();
}

void TForm1::WatchCurrentCall() {
  // So that digits and tones show without a command. A
  // line that cannot watch says nothing here: the call goes on as before,
  // and the log stays as it was on such lines.
  unsigned long hCall = hCurrentCall;
  mkTAPI->WatchDigits(hCall, LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND);
  if (watchTones_) mkTAPI->WatchTones(hCall, AllHeardTones());
}

void TForm1::SetWatchTones(bool watch) {
  watchTones_ = watch;
  // The current call, if any, follows at once; without one, the next does.
  unsigned long hCall = hCurrentCall;
  if (hCall != 0) mkTAPI->WatchTones(hCall, watch ? AllHeardTones() : std::vector<telephony::HeardTone>{});
}

void TForm1::mkTAPICallDisconnectedEvent(HCALL hCall) {
  LogEvent(CallDisconnectedLine(), kCallDisconnectedLabels);
  // The handle is kept although the component releases it right after this
  // handler: the operator's next Hangup shows what the line says to it.
  hCurrentCall = hCall;
  // A call left on hold is the one the operator comes back to, so that
  // unhold needs no handle.
  if (const std::optional<HCALL> held = lineCalls_.InState(LINECALLSTATE_ONHOLD, hCall)) hCurrentCall = *held;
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
  if (cbData->dwMessageID == LINE_CALLSTATE) {
    const auto hCall = static_cast<HCALL>(cbData->hDevice);
    TellWatchers(
        [&](TCallWatcher& w) { w.CallStateChanged(hCall, cbData->dwParam1, cbData->dwParam2, pLineCallInfo); });
  }
}

void TForm1::mkTAPICallDigitEvent(char cDigit, DWORD dwDigitMode, telephony::DigitSource source, HCALL hCall) {
  LogEvent(DigitLine(cDigit, dwDigitMode, source), DigitLabels(dwDigitMode));
  // A digit's end is the same key again.
  if (!(dwDigitMode & LINEDIGITMODE_DTMFEND))
    TellWatchers([&](TCallWatcher& w) { w.DigitHeard(hCall, cDigit, source); });
}

void TForm1::mkTAPICallToneEvent(telephony::HeardTone tone, HCALL) { LogEvent(ToneLine(tone), kCallToneLabels); }

void TForm1::mkTAPICallMediaEvent(DWORD dwMediaMode, HCALL) {
  LogEvent(MediaLine(dwMediaMode), MediaLabels(dwMediaMode));
}

void TForm1::mkTAPICallDigitsGatheredEvent(AnsiString asDigits, DWORD dwTermination, HCALL) {
  // The outcome is kept before the line is logged: a script waiting for the
  // line finds the outcome there when the line wakes it.
  if (!gatheringTickets_.empty()) {
    gatherOutcomes_[gatheringTickets_.front()] = GatheredDigits{asDigits, dwTermination};
    gatheringTickets_.pop_front();
    // A script that gave up on a gathering never asks for its outcome.
    constexpr std::size_t kOutcomesKept = 16;
    while (gatherOutcomes_.size() > kOutcomesKept) gatherOutcomes_.erase(gatherOutcomes_.begin());
  }
  LogEvent(DigitsGatheredLine(asDigits, dwTermination), DigitsGatheredLabels(dwTermination));
}

void TForm1::mkTAPICallGenerateEvent(AnsiString asDigits, DWORD dwTermination, HCALL hCall) {
  // A tone's end (the recording's beep) has only its generic line, as
  // before digits could be sent.
  if (const std::optional<AnsiString> line = DigitsSentLine(asDigits, dwTermination)) {
    LogEvent(*line, GenerateLabels(dwTermination));
    const bool complete = dwTermination == LINEGENERATETERM_DONE;
    TellWatchers([&](TCallWatcher& w) { w.DigitsSent(hCall, asDigits, complete); });
  }
}
