// Digits and tones: lineMonitorDigits, lineGenerateDigits, lineMonitorTones,
// lineMonitorMedia, what the provider reports of digits and tones heard, and
// how all of it ends with the call. Gathering is in gather.cpp.
#include <algorithm>
#include <cstring>

#include "platform/os/kernel.h"
#include "telephony/service/service.h"

namespace telephony::service {
namespace {

constexpr DWORD kDefaultDigitMs = 100;
constexpr DWORD kMinDigitMs = 40;
constexpr DWORD kMaxDigitMs = 5000;
// More digits than any menu or PIN needs; a longer list is a caller's fault.
constexpr std::size_t kMaxGeneratedDigits = 255;

}  // namespace

DWORD DigitAndToneFeatures(const LineDeviceInfo& device, DWORD privilege) {
  DWORD features = 0;
  if (device.monitorDigitModes) features |= LINECALLFEATURE_MONITORDIGITS;
  if (device.monitorDigitModes & LINEDIGITMODE_DTMF) features |= LINECALLFEATURE_GATHERDIGITS;
  if (device.monitorToneMaxEntries) features |= LINECALLFEATURE_MONITORTONES;
  if (device.monitorMediaModes) features |= LINECALLFEATURE_MONITORMEDIA;
  if ((device.generateDigitModes & LINEDIGITMODE_DTMF) && privilege == LINECALLPRIVILEGE_OWNER)
    features |= LINECALLFEATURE_GENERATEDIGITS;
  return features;
}

void Service::OnCallDigit(CallKey key, char digit, bool ended, DigitSource source) {
  Call* call = FindCall(key);
  // Digits heard while the call is not connected reach nobody: no watch or
  // gathering can be running then.
  if (!call || !CarriesAudio(*call, call->state) || !IsDtmfDigit(digit)) return;
  if (static_cast<DWORD>(source) > static_cast<DWORD>(DigitSource::SipInfo)) source = DigitSource::Unknown;
  const DWORD mode = ended ? LINEDIGITMODE_DTMFEND : LINEDIGITMODE_DTMF;
  const DWORD now = GetTickCount();
  for (HCALL h : call->handles) {
    CallHandle& ch = handles.at(h);
    if (ch.monitorDigitModes & mode) PostToHandle(ch, LINE_MONITORDIGITS, DigitParam(digit, source), mode, now);
    // A gathering counts each digit at its start, so that it ends as soon
    // as the key that completes it is pressed; the digit's end changes
    // nothing.
    if (!ended && ch.gathering.serial != 0) GatherDigit(ch, digit);
  }
}

void Service::OnCallTone(CallKey key, HeardTone tone) {
  Call* call = FindCall(key);
  if (!call || !CarriesAudio(*call, call->state)) return;
  if (static_cast<std::size_t>(tone) >= HeardTones().size()) return;
  const DWORD media = InfoOf(tone).mediaMode;
  const DWORD now = GetTickCount();
  for (HCALL h : call->handles) {
    const CallHandle& ch = handles.at(h);
    // One message per entry that names the tone: a caller may list the same
    // tone twice to tell two of its own purposes apart.
    for (const LINEMONITORTONE& entry : ch.monitorTones)
      if (EntryNames(entry, tone)) PostToHandle(ch, LINE_MONITORTONE, entry.dwAppSpecific, 0, now);
    if (media & ch.monitorMediaModes) PostToHandle(ch, LINE_MONITORMEDIA, media, 0, now);
  }
}

void Service::EndDigitsAndTones(Call& call) {
  const DWORD now = GetTickCount();
  for (HCALL h : call.handles) {
    CallHandle& ch = handles.at(h);
    if (ch.gathering.serial != 0) EndGathering(ch, LINEGATHERTERM_CANCEL);
    ch.monitorDigitModes = 0;
    ch.monitorMediaModes = 0;
    ch.monitorTones.clear();
    if (ch.privilege == LINECALLPRIVILEGE_OWNER)
      for (DWORD i = 0; i < call.generating; ++i) PostToHandle(ch, LINE_GENERATE, LINEGENERATETERM_CANCEL, now, 0);
  }
  call.generating = 0;
}

LONG Service::FindConnected(HCALL hCall, CallHandle*& handle, Call*& call) {
  handle = FindHandle(hCall);
  if (!handle) return LINEERR_INVALCALLHANDLE;
  call = FindCall(handle->call);
  if (!call || !CarriesAudio(*call, call->state)) return LINEERR_INVALCALLSTATE;
  return 0;
}

void Service::OnCallEarlyMedia(CallKey key) {
  if (Call* call = FindCall(key)) call->earlyMedia = true;
}

bool CarriesAudio(const Call& call, DWORD state) {
  return state == LINECALLSTATE_CONNECTED ||
         (call.earlyMedia && (state == LINECALLSTATE_PROCEEDING || state == LINECALLSTATE_RINGBACK));
}

}  // namespace telephony::service

using telephony::service::Call;
using telephony::service::CallHandle;
using telephony::service::Service;

LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  Call* call = nullptr;
  if (LONG refused = s.FindConnected(hCall, handle, call)) return refused;
  if (dwDigitModes & ~s.devices[call->device].monitorDigitModes) return LINEERR_INVALDIGITMODE;
  handle->monitorDigitModes = dwDigitModes;
  return 0;
}

LONG lineMonitorTones(HCALL hCall, const LINEMONITORTONE* lpToneList, DWORD dwNumEntries) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  Call* call = nullptr;
  if (LONG refused = s.FindConnected(hCall, handle, call)) return refused;
  if (!lpToneList || dwNumEntries == 0) {
    handle->monitorTones.clear();
    return 0;
  }
  if (dwNumEntries > s.devices[call->device].monitorToneMaxEntries) return LINEERR_INVALTONELIST;
  std::vector<LINEMONITORTONE> tones(lpToneList, lpToneList + dwNumEntries);
  for (const LINEMONITORTONE& entry : tones) {
    bool named = false;
    for (const telephony::HeardToneInfo& info : telephony::HeardTones()) named = named || EntryNames(entry, info.tone);
    if (!named) return LINEERR_INVALTONE;
  }
  handle->monitorTones = std::move(tones);
  return 0;
}

LONG lineMonitorMedia(HCALL hCall, DWORD dwMediaModes) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  Call* call = nullptr;
  if (LONG refused = s.FindConnected(hCall, handle, call)) return refused;
  if (dwMediaModes & ~s.devices[call->device].monitorMediaModes) return LINEERR_INVALMEDIAMODE;
  handle->monitorMediaModes = dwMediaModes;
  return 0;
}

LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD dwDuration) {
  using telephony::service::kDefaultDigitMs;
  using telephony::service::kMaxDigitMs;
  using telephony::service::kMaxGeneratedDigits;
  using telephony::service::kMinDigitMs;
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = s.FindHandle(hCall);
  if (!handle) return LINEERR_INVALCALLHANDLE;
  // Sending changes the call's audio, which only its owner may do.
  if (handle->privilege != LINECALLPRIVILEGE_OWNER) return LINEERR_NOTOWNER;
  Call* call = s.FindCall(handle->call);
  if (!call || call->state != LINECALLSTATE_CONNECTED) return LINEERR_INVALCALLSTATE;
  const bool sends = s.devices[call->device].generateDigitModes & LINEDIGITMODE_DTMF;
  // A cancel names no mode; on a line that never sends digits none runs.
  if (!lpszDigits) return sends ? s.provider->GenerateDigits(call->key, std::string(), 0) : 0;
  if (dwDigitMode != LINEDIGITMODE_DTMF || !sends) return LINEERR_INVALDIGITMODE;
  const std::size_t length = strnlen(lpszDigits, kMaxGeneratedDigits + 1);
  const std::string digits(lpszDigits, length);
  if (digits.empty() || length > kMaxGeneratedDigits) return LINEERR_INVALDIGITLIST;
  for (char c : digits)
    if (!telephony::service::IsDtmfDigit(c)) return LINEERR_INVALDIGITLIST;
  const DWORD duration = dwDuration == 0 ? kDefaultDigitMs : std::clamp(dwDuration, kMinDigitMs, kMaxDigitMs);
  if (LONG refused = s.provider->GenerateDigits(call->key, digits, duration)) return refused;
  ++call->generating;
  return 0;
}
