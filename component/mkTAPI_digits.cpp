// Digits and tones: sending, watching and gathering them, and what their
// messages raise.
#include <algorithm>
#include <cstring>

#include "component/mkTAPI.h"

namespace {

AnsiString ErrorText(LONG result) {
  char text[4096] = {};
  return LineErrorToText(result, text);
}

LONG Checked(LONG result, const char* operation, AnsiString* pErrorText) {
  if (result != 0 && pErrorText)
    *pErrorText = AnsiString("Error: TmkTAPI::") + operation + " failed: " + ErrorText(result);
  return result;
}

// Gathering and sending take at most this many digits at once, as the
// line API's gathering does.
constexpr int kMaxDigits = 255;

}  // namespace

LONG TmkTAPI::RequestGatherDigits(HCALL hCall, DWORD dwDigitModes, char* lpsDigits, DWORD dwNumDigits,
                                  const char* lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                                  DWORD dwInterDigitTimeout) {
  return lineGatherDigits(hCall, dwDigitModes, lpsDigits, dwNumDigits, lpszTerminationDigits, dwFirstDigitTimeout,
                          dwInterDigitTimeout);
}

LONG TmkTAPI::RequestGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD dwDuration) {
  return lineGenerateDigits(hCall, dwDigitMode, lpszDigits, dwDuration);
}

long TmkTAPI::SendDigits(unsigned long& hCall, AnsiString asDigits, int iDurationMs, AnsiString* pErrorText) {
  const HCALL call = static_cast<HCALL>(hCall);
  // An empty text would cancel a sending in progress rather than send.
  if (asDigits.empty()) return Checked(LINEERR_INVALDIGITLIST, "SendDigits", pErrorText);
  const LONG result =
      RequestGenerateDigits(call, LINEDIGITMODE_DTMF, asDigits.c_str(), static_cast<DWORD>(std::max(iDurationMs, 0)));
  if (result == 0) FSendingDigits[call].push_back(asDigits);
  return Checked(result, "SendDigits", pErrorText);
}

long TmkTAPI::WatchDigits(unsigned long& hCall, DWORD dwDigitModes, AnsiString* pErrorText) {
  return Checked(lineMonitorDigits(static_cast<HCALL>(hCall), dwDigitModes), "WatchDigits", pErrorText);
}

long TmkTAPI::WatchTones(unsigned long& hCall, std::span<const telephony::HeardTone> tones, AnsiString* pErrorText) {
  std::vector<LINEMONITORTONE> entries;
  for (telephony::HeardTone tone : tones) entries.push_back(telephony::EntryFor(tone, static_cast<DWORD>(tone)));
  // A device that watches fewer tones than asked for watches the first ones
  // rather than none.
  if (FLineDevCaps && FLineDevCaps->dwMonitorToneMaxNumEntries > 0 &&
      entries.size() > FLineDevCaps->dwMonitorToneMaxNumEntries)
    entries.resize(FLineDevCaps->dwMonitorToneMaxNumEntries);
  const LONG result = lineMonitorTones(static_cast<HCALL>(hCall), entries.empty() ? nullptr : entries.data(),
                                       static_cast<DWORD>(entries.size()));
  return Checked(result, "WatchTones", pErrorText);
}

long TmkTAPI::WatchMedia(unsigned long& hCall, DWORD dwMediaModes, AnsiString* pErrorText) {
  return Checked(lineMonitorMedia(static_cast<HCALL>(hCall), dwMediaModes), "WatchMedia", pErrorText);
}

long TmkTAPI::GatherDigits(unsigned long& hCall, int iNumDigits, AnsiString asTerminationDigits,
                           int iFirstDigitTimeoutMs, int iInterDigitTimeoutMs, AnsiString* pErrorText) {
  if (iNumDigits < 1 || iNumDigits > kMaxDigits || iFirstDigitTimeoutMs < 0 || iInterDigitTimeoutMs < 0)
    return Checked(LINEERR_INVALPARAM, "GatherDigits", pErrorText);
  const HCALL call = static_cast<HCALL>(hCall);
  auto pending = std::make_unique<TPendingGather>();
  // Room for the zero the service adds behind a full buffer's digits too.
  pending->digits.assign(static_cast<std::size_t>(iNumDigits) + 1, '\0');
  const LONG result =
      RequestGatherDigits(call, LINEDIGITMODE_DTMF, pending->digits.data(), static_cast<DWORD>(iNumDigits),
                          asTerminationDigits.empty() ? nullptr : asTerminationDigits.c_str(),
                          static_cast<DWORD>(iFirstDigitTimeoutMs), static_cast<DWORD>(iInterDigitTimeoutMs));
  // A refused request keeps no buffer: the service never writes into it.
  if (result == 0) FPendingGathers[call].push_back(std::move(pending));
  return Checked(result, "GatherDigits", pErrorText);
}

long TmkTAPI::CancelGathering(unsigned long& hCall) {
  // The running gathering's buffer stays until its LINE_GATHERDIGITS.
  return RequestGatherDigits(static_cast<HCALL>(hCall), LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0);
}

void TmkTAPI::DispatchDigitsAndTones(const LINEMESSAGE& message) {
  const HCALL hCall = message.hDevice;
  switch (message.dwMessageID) {
    case LINE_MONITORDIGITS:
      Raise(OnCallDigitEvent, telephony::DigitOf(message.dwParam1), message.dwParam2,
            telephony::DigitSourceOf(message.dwParam1), hCall);
      break;
    case LINE_MONITORTONE: {
      // The component asks with each tone's own number as the entry's value;
      // any other value is not a tone it asked for.
      const std::size_t index = message.dwParam1;
      if (index < telephony::HeardTones().size()) Raise(OnCallToneEvent, telephony::HeardTones()[index].tone, hCall);
      break;
    }
    case LINE_MONITORMEDIA:
      Raise(OnCallMediaEvent, message.dwParam1, hCall);
      break;
    case LINE_GATHERDIGITS: {
      AnsiString asDigits;
      const auto it = FPendingGathers.find(hCall);
      if (it != FPendingGathers.end() && !it->second.empty()) {
        const std::unique_ptr<TPendingGather> pending = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) FPendingGathers.erase(it);
        // Up to the zero, never past the digits asked for.
        const std::vector<char>& d = pending->digits;
        asDigits = AnsiString(d.data(), strnlen(d.data(), d.size() - 1));
      }
      Raise(OnCallDigitsGatheredEvent, asDigits, message.dwParam1, hCall);
      break;
    }
    case LINE_GENERATE: {
      AnsiString asDigits;
      const auto it = FSendingDigits.find(hCall);
      if (it != FSendingDigits.end() && !it->second.empty()) {
        asDigits = it->second.front();
        it->second.pop_front();
        if (it->second.empty()) FSendingDigits.erase(it);
      }
      Raise(OnCallGenerateEvent, asDigits, message.dwParam1, hCall);
      break;
    }
    default:
      break;
  }
}
