// Digits and tones: lineMonitorDigits, lineGenerateDigits,
// lineGatherDigits, lineMonitorTones, lineMonitorMedia, and what the
// provider reports of digits and tones heard.
#include "telephony/service/service.h"

namespace telephony::service {

void Service::OnCallDigit(CallKey, char, bool, DigitSource) {}
void Service::OnCallTone(CallKey, HeardTone) {}

}  // namespace telephony::service

LONG lineMonitorDigits(HCALL, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG lineGenerateDigits(HCALL, DWORD, const char*, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG lineGatherDigits(HCALL, DWORD, char*, DWORD, const char*, DWORD, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG lineMonitorTones(HCALL, const LINEMONITORTONE*, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG lineMonitorMedia(HCALL, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
