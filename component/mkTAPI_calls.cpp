// Call control: placing, answering and dropping calls and reading a call's
// status.
#include <cstdlib>

#include "component/mkTAPI.h"

namespace {

// A call status record beyond this is a provider fault; the needed size is
// the provider's word and is not allocated blindly.
constexpr DWORD kMaxCallStatusSize = 1u << 20;

AnsiString ErrorText(LONG result) {
  char text[4096] = {};
  return LineErrorToText(result, text);
}

}  // namespace

LONG TmkTAPI::PlaceCall(HLINE hLine, const char* pAddress, DWORD dwCountryCode, const LINECALLPARAMS* pParams,
                        unsigned long* pTarget) {
  auto pending = std::make_unique<TPendingCall>();
  pending->pTarget = pTarget;
  const LONG result = lineMakeCall(hLine, &pending->hCall, pAddress, dwCountryCode, pParams);
  // A refused request keeps no storage: the service never writes into it.
  if (result > 0) FPendingCalls[static_cast<DWORD>(result)] = std::move(pending);
  return result;
}

void TmkTAPI::CompletePendingCall(DWORD dwRequestID, LONG lResult) {
  const auto it = FPendingCalls.find(dwRequestID);
  if (it == FPendingCalls.end()) return;
  if (lResult == 0 && it->second->pTarget) *it->second->pTarget = it->second->hCall;
  FPendingCalls.erase(it);
}

bool TmkTAPI::MakeACall(AnsiString asCalledParty, AnsiString asPhoneNumber, int iCountryCode, bool,
                        int iUseAssistedTelephony, unsigned long* phCall, AnsiString* pErrorText) {
  const AnsiString failed = "Error: TmkTAPI::MakeACall failed: ";
  if (iUseAssistedTelephony != 0) {
    const LONG result =
        tapiRequestMakeCall(asPhoneNumber.c_str(), FAppTitle.c_str(), asCalledParty.c_str(), "Calling contact");
    // Assisted requests answer with their own codes, which have no names
    // in the line error table.
    if (result != 0 && pErrorText) *pErrorText = failed + "tapiRequestMakeCall returned " + IntToStr(result);
    return result == 0;
  }
  // No call parameters: the service's defaults make it a voice call, so
  // blocking the caller ID is not asked for.
  const HLINE line = FLine2 != 0 ? FLine2 : FLine1;
  const LONG result = PlaceCall(line, asPhoneNumber.c_str(), static_cast<DWORD>(iCountryCode), nullptr, phCall);
  if (result <= 0 && pErrorText) *pErrorText = failed + ErrorText(result);
  return result > 0;
}

long TmkTAPI::CheckForDialtone(unsigned long& hCall) {
  LINECALLPARAMS params{};
  params.dwTotalSize = sizeof params;
  params.dwBearerMode = LINEBEARERMODE_PASSTHROUGH;
  params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
  params.dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
  params.dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  return PlaceCall(FLine1, "", 1, &params, &hCall);
}

long TmkTAPI::AnswerTheLine(unsigned long& hCall, AnsiString* pErrorText) {
  const LONG result = lineAnswer(static_cast<HCALL>(hCall), nullptr, 0);
  if (result <= 0 && pErrorText) *pErrorText = "Error: TmkTAPI::AnswerTheLine failed: " + ErrorText(result);
  return result;
}

long TmkTAPI::CloseCall(unsigned long& hCall) { return lineDrop(static_cast<HCALL>(hCall), nullptr, 0); }

bool TmkTAPI::BlockCall(unsigned long hCall) { return lineDrop(static_cast<HCALL>(hCall), nullptr, 0) > 0; }

long TmkTAPI::mkGetCallStatus(unsigned long& hCall, LINECALLSTATUS** ppCallStatus, AnsiString* pErrorText) {
  auto fail = [&](const AnsiString& text, LONG code) -> long {
    std::free(*ppCallStatus);
    *ppCallStatus = nullptr;
    if (pErrorText) *pErrorText = text;
    return code;
  };
  std::free(*ppCallStatus);
  *ppCallStatus = static_cast<LINECALLSTATUS*>(std::calloc(1, sizeof(LINECALLSTATUS)));
  if (!*ppCallStatus) return fail("Error: TmkTAPI::mkGetCallStatus failed, calloc #1 failed!", LINEERR_NOMEM);
  (*ppCallStatus)->dwTotalSize = sizeof(LINECALLSTATUS);
  for (;;) {
    const LONG result = lineGetCallStatus(static_cast<HCALL>(hCall), *ppCallStatus);
    if (result != 0) return fail("Error: TmkTAPI::mkGetCallStatus failed: " + ErrorText(result), result);
    const DWORD needed = (*ppCallStatus)->dwNeededSize;
    if ((*ppCallStatus)->dwTotalSize >= needed) return 0;
    if (needed > kMaxCallStatusSize)
      return fail("Error: TmkTAPI::mkGetCallStatus failed: the service asks for a " + IntToStr(needed) +
                      " byte record, more than the " + IntToStr(kMaxCallStatusSize) + " bytes allowed",
                  LINEERR_STRUCTURETOOSMALL);
    std::free(*ppCallStatus);
    *ppCallStatus = static_cast<LINECALLSTATUS*>(std::calloc(1, needed));
    if (!*ppCallStatus) return fail("Error: TmkTAPI::mkGetCallStatus failed, calloc #2 failed!", LINEERR_NOMEM);
    (*ppCallStatus)->dwTotalSize = needed;
  }
}
