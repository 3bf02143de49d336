// The commands as a script gives them: open and call as the buttons do,
// with the dialog and the prompt left out; and the digits a script sends,
// gathers and checks.
#include <algorithm>

#include "app/FormTAPIMain.h"
#include "app/operator_commands.h"

bool TForm1::OpenDeviceNumber(unsigned long deviceId) {
  if (!OpenTapiDeviceCommand(*mkTAPI, deviceId)) return false;
  TellLineOpened();
  return true;
}
void TForm1::CallNumber(const AnsiString& number) {
  TellDialled(number, DialNumberCommand(*mkTAPI, asCallPhoneNumber, number, &hCurrentCall, memoTAPI->Lines));
}

bool TForm1::SendDigitsNow(const AnsiString& digits) {
  edtDigits->Text = digits;
  return SendDigitsCommand(*mkTAPI, digits, CurrentCall(), memoTAPI->Lines);
}

std::optional<unsigned> TForm1::GatherDigitsNow(int count, const AnsiString& termination, int timeoutMs) {
  // A line takes timeouts only within its own bounds; a script's seconds are
  // brought into them rather than refused.
  if (const LINEDEVCAPS* caps = mkTAPI->LineDevCaps();
      caps && caps->dwGatherDigitsMaxTimeout > 0 && caps->dwGatherDigitsMinTimeout <= caps->dwGatherDigitsMaxTimeout)
    timeoutMs = static_cast<int>(std::clamp<DWORD>(static_cast<DWORD>(timeoutMs), caps->dwGatherDigitsMinTimeout,
                                                   caps->dwGatherDigitsMaxTimeout));
  unsigned long hCall = hCurrentCall;
  AnsiString errorText;
  if (mkTAPI->GatherDigits(hCall, count, termination, timeoutMs, timeoutMs, &errorText) != 0) {
    memoTAPI->Lines.Add(errorText);
    return std::nullopt;
  }
  gatheringTickets_.push_back(++lastGatherTicket_);
  return lastGatherTicket_;
}

std::optional<GatheredDigits> TForm1::GatheringOutcome(unsigned ticket) {
  const auto it = gatherOutcomes_.find(ticket);
  if (it == gatherOutcomes_.end()) return std::nullopt;
  const GatheredDigits outcome = it->second;
  gatherOutcomes_.erase(it);
  return outcome;
}

void TForm1::CancelGatheringNow() {
  unsigned long hCall = hCurrentCall;
  mkTAPI->CancelGathering(hCall);
}
