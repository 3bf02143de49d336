// What a call looks like from a handle: lineGetCallInfo and lineGetCallStatus.
#include <ctime>

#include "telephony/service/service.h"
#include "telephony/service/var_writer.h"

using telephony::CallQuality;
using telephony::CallQualityRecord;
using telephony::PartyId;
using telephony::service::Call;
using telephony::service::CallHandle;
using telephony::service::ClearFixedPart;
using telephony::service::DevSpecificBlob;
using telephony::service::EncodeText;
using telephony::service::FixedPartFits;
using telephony::service::Service;
using telephony::service::VarWriter;

namespace {

// Every state a call on these lines can take; lineGetCallInfo adds ONHOLD to this set only for a
// device whose info sets holdAndTransfer, matching the dwCallStates that lineGetAddressCaps
// reports.
constexpr DWORD kCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED |
                              LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK |
                              LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING |
                              LINECALLSTATE_DISCONNECTED;

// Copies the party's identity flags as they are, then writes the number only when ADDRESS is set
// and the name only when NAME is set. A party flagged UNKNOWN therefore keeps size and offset at
// the zeros left by the cleared fixed part. Both strings go out as ASCII whatever the device's
// string format.
void PutParty(VarWriter& out, const PartyId& party, DWORD& flags, DWORD& numberSize, DWORD& numberOffset,
              DWORD& nameSize, DWORD& nameOffset) {
  flags = party.flags;
  if (party.flags & LINECALLPARTYID_ADDRESS)
    out.Put(numberSize, numberOffset, EncodeText(party.number, STRINGFORMAT_ASCII));
  if (party.flags & LINECALLPARTYID_NAME) out.Put(nameSize, nameOffset, EncodeText(party.name, STRINGFORMAT_ASCII));
}

// Empty text is not written at all, so its size and offset stay as the cleared fixed part left
// them.
void PutText(VarWriter& out, const std::string& text, DWORD& size, DWORD& offset) {
  if (!text.empty()) out.Put(size, offset, EncodeText(text, STRINGFORMAT_ASCII));
}

// Per-state features for one handle, leaving hold and transfer to Features. A non-owner gets digit
// and tone features only while the call is connected, and nothing otherwise. An owner gets nothing
// at state 0 or IDLE, answer and drop while offering or accepted, drop plus tone generation plus
// digit and tone features while connected, and drop alone in every other state (dialing, busy,
// disconnected and so on).
DWORD BaseFeatures(const Call& call, const telephony::LineDeviceInfo& device, DWORD privilege) {
  if (call.state == LINECALLSTATE_CONNECTED && privilege != LINECALLPRIVILEGE_OWNER)
    return telephony::service::DigitAndToneFeatures(device, privilege);
  if (privilege != LINECALLPRIVILEGE_OWNER) return 0;
  switch (call.state) {
    case 0:
    case LINECALLSTATE_IDLE:
      return 0;
    case LINECALLSTATE_OFFERING:
    case LINECALLSTATE_ACCEPTED:
      return LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP;
    case LINECALLSTATE_CONNECTED:
      return LINECALLFEATURE_DROP | LINECALLFEATURE_GENERATETONE |
             telephony::service::DigitAndToneFeatures(device, privilege);
    default:
      return LINECALLFEATURE_DROP;
  }
}

DWORD Features(const Call& call, const telephony::LineDeviceInfo& device, DWORD privilege) {
  return BaseFeatures(call, device, privilege) |
         telephony::service::HoldAndTransferFeatures(device, call.state, privilege);
}

// Fills LINESYSTEMTIME in its field order: year, month, day of week, day, hour, minute, second,
// milliseconds. std::tm counts years from 1900 and months from 0, hence the +1900 and +1. The
// milliseconds are the epoch count modulo 1000, e.g. a time 12345 ms past a whole second count
// gives 345.
LINESYSTEMTIME LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  return LINESYSTEMTIME{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1),
                        static_cast<WORD>(tm.tm_wday),        static_cast<WORD>(tm.tm_mday),
                        static_cast<WORD>(tm.tm_hour),        static_cast<WORD>(tm.tm_min),
                        static_cast<WORD>(tm.tm_sec),         static_cast<WORD>(millis)};
}

}  // namespace

// Checks run in the order handle, pointer, size, so a bad handle with a null record reports
// INVALCALLHANDLE. The handle's call is dereferenced without a check: a live handle's call is
// taken to be present in s.calls.
LONG lineGetCallInfo(HCALL hCall, LINECALLINFO* info) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  const CallHandle* handle = s.FindHandle(hCall);
  if (!handle) return LINEERR_INVALCALLHANDLE;
  if (!info) return LINEERR_INVALPOINTER;
  if (!FixedPartFits(info, sizeof(LINECALLINFO))) return LINEERR_STRUCTURETOOSMALL;
  const Call& call = *s.FindCall(handle->call);
  const auto& details = call.details;

  // Fields not set below stay 0. dwTotalSize must survive the clear, since VarWriter reads it
  // right after.
  ClearFixedPart(info, sizeof(LINECALLINFO));
  info->hLine = handle->line;
  info->dwLineDeviceID = call.device;
  info->dwBearerMode = details.bearerMode;
  info->dwRate = details.rate;
  info->dwMediaMode = details.mediaMode;
  info->dwCallID = call.callId;
  info->dwCallParamFlags = call.callParamFlags;
  info->dwCallStates = kCallStates | (s.devices[call.device].holdAndTransfer ? LINECALLSTATE_ONHOLD : 0);
  // The same figures lineGetDevCaps reports as DefaultDialParams.
  info->DialParams = LINEDIALPARAMS{2000, 95, 95, 60000};
  info->dwOrigin = details.origin;
  info->dwReason = details.reason;
  info->dwMonitorDigitModes = handle->monitorDigitModes;
  info->dwMonitorMediaModes = handle->monitorMediaModes;
  // Counts owners and monitors over every handle on the call, the asker's included. s.handles.at
  // throws for a listed handle missing from the map, so call.handles and s.handles must agree.
  for (HCALL h : call.handles) {
    const DWORD privilege = s.handles.at(h).privilege;
    if (privilege == LINECALLPRIVILEGE_OWNER) ++info->dwNumOwners;
    if (privilege == LINECALLPRIVILEGE_MONITOR) ++info->dwNumMonitors;
  }
  info->dwCountryCode = call.countryCode;
  info->dwTrunk = 0xFFFFFFFF;
  info->dwConnectedIDFlags = LINECALLPARTYID_UNAVAIL;
  info->dwRedirectionIDFlags = LINECALLPARTYID_UNAVAIL;
  info->dwRedirectingIDFlags = LINECALLPARTYID_UNAVAIL;

  // The variable part starts right after the fixed record. Its totals become dwNeededSize and
  // dwUsedSize, so a caller whose buffer was too small can see what size to ask with.
  VarWriter out(info, info->dwTotalSize, sizeof(LINECALLINFO));
  PutParty(out, details.caller, info->dwCallerIDFlags, info->dwCallerIDSize, info->dwCallerIDOffset,
           info->dwCallerIDNameSize, info->dwCallerIDNameOffset);
  PutParty(out, details.called, info->dwCalledIDFlags, info->dwCalledIDSize, info->dwCalledIDOffset,
           info->dwCalledIDNameSize, info->dwCalledIDNameOffset);
  PutText(out, call.appName, info->dwAppNameSize, info->dwAppNameOffset);
  PutText(out, call.calledParty, info->dwCalledPartySize, info->dwCalledPartyOffset);
  PutText(out, call.comment, info->dwCommentSize, info->dwCommentOffset);
  // A device-specific blob sized from callInfoExtra, which makes this record grow as
  // LineDeviceInfo describes.
  out.Put(info->dwDevSpecificSize, info->dwDevSpecificOffset, DevSpecificBlob(s.devices[call.device].callInfoExtra));
  info->dwNeededSize = out.Needed();
  info->dwUsedSize = out.Used();
  return 0;
}

// Same check order and the same unchecked call lookup as lineGetCallInfo.
LONG lineGetCallStatus(HCALL hCall, LINECALLSTATUS* status) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  const CallHandle* handle = s.FindHandle(hCall);
  if (!handle) return LINEERR_INVALCALLHANDLE;
  if (!status) return LINEERR_INVALPOINTER;
  if (!FixedPartFits(status, sizeof(LINECALLSTATUS))) return LINEERR_STRUCTURETOOSMALL;
  const Call& call = *s.FindCall(handle->call);

  ClearFixedPart(status, sizeof(LINECALLSTATUS));
  status->dwCallState = call.state;
  status->dwCallStateMode = call.mode;
  status->dwCallPrivilege = handle->privilege;
  // Per-state features combined with the hold and transfer features the device allows for this
  // state and privilege.
  status->dwCallFeatures = Features(call, s.devices[call.device], handle->privilege);
  status->tStateEntryTime = LocalTime(call.stateTime);
  VarWriter out(status, status->dwTotalSize, sizeof(LINECALLSTATUS));
  // When a provider exists and has figures for the call (still running or recently ended), a
  // LINECALLQUALITY record takes the device-specific slot; otherwise the device's callStatusExtra
  // blob does. The provider is asked with s.mu held, which its CallQuality contract allows.
  if (CallQuality quality; s.provider && s.provider->CallQuality(call.key, quality)) {
    const LINECALLQUALITY record = CallQualityRecord(quality);
    out.Put(status->dwDevSpecificSize, status->dwDevSpecificOffset, &record, sizeof record);
  } else {
    out.Put(status->dwDevSpecificSize, status->dwDevSpecificOffset,
            DevSpecificBlob(s.devices[call.device].callStatusExtra));
  }
  status->dwNeededSize = out.Needed();
  status->dwUsedSize = out.Used();
  return 0;
}
