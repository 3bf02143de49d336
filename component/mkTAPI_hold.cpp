// Hold, unhold and blind transfer of the line's calls.
#include "component/mkTAPI.h"

namespace {

// Puts the operation's name in front of the text LineErrorToText gives for the result, so all
// three calls below report a refusal in the same form.
AnsiString Refusal(const char* operation, LONG result) {
  char text[4096] = {};
  return AnsiString("Error: TmkTAPI::") + operation + " failed: " + LineErrorToText(result, text);
}

}  // namespace

// A positive result is the identifier of an asynchronous request, later answered by a LINE_REPLY;
// pErrorText is written only for a zero or negative result, and only when a pointer is given.
long TmkTAPI::HoldCall(HCALL hCall, AnsiString* pErrorText) {
  const LONG result = lineHold(hCall);
  if (result <= 0 && pErrorText) *pErrorText = Refusal("HoldCall", result);
  return result;
}

long TmkTAPI::UnholdCall(HCALL hCall, AnsiString* pErrorText) {
  const LONG result = lineUnhold(hCall);
  if (result <= 0 && pErrorText) *pErrorText = Refusal("UnholdCall", result);
  return result;
}

long TmkTAPI::BlindTransferCall(HCALL hCall, AnsiString asAddress, AnsiString* pErrorText) {
  const LONG result = lineBlindTransfer(hCall, asAddress.c_str(), 0);
  if (result <= 0 && pErrorText) *pErrorText = Refusal("BlindTransferCall", result);
  return result;
}
