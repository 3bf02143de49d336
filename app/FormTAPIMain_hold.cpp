// Hold, unhold, blind transfer and the line's calls, for the console's
// commands and a script's.
#include "app/FormTAPIMain.h"
#include "app/event_log_lines.h"
#include "platform/classlib/harmless_text.h"
#include "telephony/tapi_constants.h"

void TForm1::mkTAPICallHoldEvent(HCALL hCall, bool bHeld) {
  LogEvent(CallHoldLine(bHeld), kCallHoldLabels);
  if (bHeld) return;
  // What a connection starts on the call ended when it went on hold; it is
  // the call the operator talks on again.
  hCurrentCall = hCall;
  WatchCurrentCall();
}

// The buttons do what the commands do; the log says how it went.
void TForm1::bbtnHoldCallClick(TObject*) { HoldNow(); }
void TForm1::bbtnUnholdCallClick(TObject*) { UnholdNow(); }

void TForm1::bbtnTransferCallClick(TObject*) {
  if (edtTransfer->Text.IsEmpty()) {
    memoTAPI->Lines.Add("transfer: type the address to hand the call to in Transfer to");
    return;
  }
  TransferNow(edtTransfer->Text);
}

bool TForm1::Refused(const char* command, const char* state) {
  memoTAPI->Lines.Add(AnsiString(command) + ": there is no " + state + " call on the line");
  return false;
}

HCALL TForm1::CallFor(DWORD state) const {
  const HCALL current = CurrentCall();
  if (current != 0 && lineCalls_.StateOf(current) == state) return current;
  return lineCalls_.InState(state).value_or(0);
}

bool TForm1::HoldNow() {
  const HCALL hCall = CallFor(LINECALLSTATE_CONNECTED);
  if (hCall == 0) return Refused("hold", "connected");
  AnsiString refusal;
  const long result = mkTAPI->HoldCall(hCall, &refusal);
  memoTAPI->Lines.Add(HoldRequestLine("Hold", hCall, result, refusal));
  return result > 0;
}

bool TForm1::UnholdNow() {
  const HCALL hCall = CallFor(LINECALLSTATE_ONHOLD);
  if (hCall == 0) return Refused("unhold", "held");
  AnsiString refusal;
  const long result = mkTAPI->UnholdCall(hCall, &refusal);
  memoTAPI->Lines.Add(HoldRequestLine("Unhold", hCall, result, refusal));
  return result > 0;
}

bool TForm1::TransferNow(const AnsiString& address) {
  const HCALL hCall = CallFor(LINECALLSTATE_CONNECTED);
  if (hCall == 0) return Refused("transfer", "connected");
  AnsiString refusal;
  const long result = mkTAPI->BlindTransferCall(hCall, address, &refusal);
  memoTAPI->Lines.Add(HoldRequestLine("Transfer to " + HarmlessText(address), hCall, result, refusal));
  return result > 0;
}

std::vector<AnsiString> TForm1::CallsNow() const {
  std::vector<AnsiString> lines;
  for (const LineCalls::Row& row : lineCalls_.Rows())
    lines.push_back((row.hCall == CurrentCall() ? "* " : "  ") + LineCallText(row));
  return lines;
}
