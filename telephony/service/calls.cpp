// Call control: lineMakeCall, lineAnswer, lineDrop, lineGenerateTone,
// lineDeallocateCall and the assisted request tapiRequestMakeCall.
#include <algorithm>
#include <cstring>

#include "telephony/dial_string.h"
#include "telephony/service/service.h"

using telephony::CallKey;
using telephony::OutgoingCall;
using telephony::service::Call;
using telephony::service::CallHandle;
using telephony::service::Line;
using telephony::service::Request;
using telephony::service::RequestKind;
using telephony::service::Service;

namespace {

// Longest destination address lineMakeCall and tapiRequestMakeCall accept; anything longer is
// refused as an invalid address.
constexpr std::size_t kMaxAddress = 255;

// A string field of a call parameter record, or empty when it lies outside.
std::string ParamText(const LINECALLPARAMS* params, DWORD size, DWORD offset) {
  // Rejects a field of size 0, one whose offset lies inside the leading dwTotalSize word or past
  // dwTotalSize, and one whose end passes dwTotalSize. Comparing size with dwTotalSize - offset
  // avoids overflowing offset + size: total 100, offset 90, size 20 gives 20 > 10, so the field
  // reads as empty.
  if (size == 0 || offset < sizeof(DWORD) || offset > params->dwTotalSize || size > params->dwTotalSize - offset)
    return {};
  const char* text = reinterpret_cast<const char*>(params) + offset;
  // strnlen stops at the first zero within size, so the text needs no terminator and an embedded
  // zero cuts it short.
  return std::string(text, strnlen(text, size));
}

// at throws for an unknown handle; callers pass only handles they have already found.
DWORD LineOfCall(const Service& s, HCALL handle) { return s.handles.at(handle).line; }

}  // namespace

// Validates the line, address and parameters, checks that a call slot is free, then asks the
// provider. Only once the provider has accepted is the call recorded with an owner handle and a
// pending request. Success returns the positive request id.
LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD dwCountryCode,
                  const LINECALLPARAMS* params) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  Line* line = s.FindLine(hLine);
  if (!line) return LINEERR_INVALLINEHANDLE;
  if (!lphCall) return LINEERR_INVALPOINTER;
  const auto& info = s.devices[line->device];

  OutgoingCall request;
  // A null destination counts as the empty address, which asks for dial tone only.
  request.address = lpszDestAddress ? lpszDestAddress : "";
  request.countryCode = dwCountryCode;
  // The address is judged before any call parameter, so a bad address outranks bad parameters.
  if (request.address.size() > kMaxAddress || !s.provider->CanDial(line->device, request.address))
    return LINEERR_INVALADDRESS;
  if (params) {
    // A line negotiated below version 2.0 is held to the shorter record size
    // kLineCallParamsSize1_4.
    const DWORD fixed = line->version >= TAPI_VERSION2_0 ? sizeof(LINECALLPARAMS) : kLineCallParamsSize1_4;
    if (params->dwTotalSize < fixed) return LINEERR_STRUCTURETOOSMALL;
    // A mode of 0 keeps the OutgoingCall default. A nonzero mode needs only one bit in common with
    // the device's modes, not all of them.
    if (params->dwBearerMode && !(params->dwBearerMode & info.bearerModes)) return LINEERR_INVALBEARERMODE;
    if (params->dwMediaMode && !(params->dwMediaMode & info.mediaModes)) return LINEERR_INVALMEDIAMODE;
    // Each device has one address, ID 0.
    if (params->dwAddressMode == LINEADDRESSMODE_ADDRESSID && params->dwAddressID != 0) return LINEERR_INVALADDRESSID;
    if (params->dwBearerMode) request.bearerMode = params->dwBearerMode;
    if (params->dwMediaMode) request.mediaMode = params->dwMediaMode;
    request.callParamFlags = params->dwCallParamFlags;
    request.calledParty = ParamText(params, params->dwCalledPartySize, params->dwCalledPartyOffset);
    request.comment = ParamText(params, params->dwCommentSize, params->dwCommentOffset);
  }
  // A call on hold leaves room for another: that is what holding it is for.
  const bool busy = std::count_if(s.calls.begin(), s.calls.end(), [&](const auto& entry) {
                      return entry.second.device == line->device && entry.second.state != LINECALLSTATE_IDLE &&
                             entry.second.state != LINECALLSTATE_ONHOLD;
                    }) >= static_cast<long>(info.maxActiveCalls);
  if (busy) return LINEERR_CALLUNAVAIL;

  // The key and request id are taken before the provider is asked, since MakeCall needs both. If
  // the provider refuses, nothing is recorded and its LINEERR_ code is returned unchanged.
  const CallKey key = Service::NewCallKey();
  const DWORD requestId = s.NewRequestId();
  if (LONG refused = s.provider->MakeCall(line->device, key, requestId, request)) return refused;

  Call call;
  call.key = key;
  call.device = line->device;
  call.callId = s.NewCallId();
  call.outgoing = true;
  call.maker = hLine;
  call.details.mediaMode = request.mediaMode;
  call.details.bearerMode = request.bearerMode;
  call.details.origin = LINECALLORIGIN_OUTBOUND;
  call.details.caller.flags = LINECALLPARTYID_UNKNOWN;
  // The called party is flagged ADDRESS only when an address was given, so lineGetCallInfo writes
  // the number only then.
  call.details.called.flags = request.address.empty() ? LINECALLPARTYID_UNKNOWN : LINECALLPARTYID_ADDRESS;
  call.details.called.number = request.address;
  call.callParamFlags = request.callParamFlags;
  call.countryCode = dwCountryCode;
  // The result is dereferenced directly: an open line's registration is taken to exist.
  call.appName = s.FindRegistration(line->app)->appName;
  call.calledParty = request.calledParty;
  call.comment = request.comment;
  call.stateTime = std::chrono::system_clock::now();

  // The maker's handle exists from now on but reaches the caller's storage
  // only when the request completes.
  const HCALL handle = s.NewHandle();
  s.handles[handle] = CallHandle{handle, hLine, key, LINECALLPRIVILEGE_OWNER, false};
  line->calls.push_back(handle);
  call.handles.push_back(handle);
  s.calls.emplace(key, std::move(call));
  // The request keeps lphCall and the handle, so its completion can deliver the handle into the
  // caller's storage.
  s.requests[requestId] = Request{requestId, RequestKind::MakeCall, line->app, hLine, key, lphCall, handle};
  return static_cast<LONG>(requestId);
}

// Checks shared by answer and drop; returns the handle or sets the refusal.
static CallHandle* OwnedCall(Service& s, HCALL hCall, LONG& refusal) {
  CallHandle* handle = s.FindHandle(hCall);
  if (!handle) {
    refusal = LINEERR_INVALCALLHANDLE;
    return nullptr;
  }
  if (handle->privilege != LINECALLPRIVILEGE_OWNER) {
    refusal = LINEERR_NOTOWNER;
    return nullptr;
  }
  return handle;
}

// Answer goes to the provider's Answer, and any other kind goes to its Drop. The request is
// recorded only after the provider accepts it, with no handle or storage to deliver, so completion
// reports only the result.
static LONG StartRequest(Service& s, RequestKind kind, const CallHandle& handle) {
  const DWORD requestId = s.NewRequestId();
  const LONG refused = kind == RequestKind::Answer ? s.provider->Answer(handle.call, requestId)
                                                   : s.provider->Drop(handle.call, requestId);
  if (refused) return refused;
  const DWORD line = LineOfCall(s, handle.handle);
  s.requests[requestId] = Request{requestId, kind, s.FindLine(line)->app, line, handle.call, nullptr, 0};
  return static_cast<LONG>(requestId);
}

LONG lineAnswer(HCALL hCall, const char*, DWORD) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  LONG refusal = 0;
  CallHandle* handle = OwnedCall(s, hCall, refusal);
  if (!handle) return refusal;
  const Call& call = *s.FindCall(handle->call);
  // Answering is allowed only while the call is offering or accepted.
  if (call.state != LINECALLSTATE_OFFERING && call.state != LINECALLSTATE_ACCEPTED) return LINEERR_INVALCALLSTATE;
  return StartRequest(s, RequestKind::Answer, *handle);
}

LONG lineDrop(HCALL hCall, const char*, DWORD) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  LONG refusal = 0;
  CallHandle* handle = OwnedCall(s, hCall, refusal);
  if (!handle) return refusal;
  // Dropping is allowed in any state but IDLE, a disconnected call included.
  if (s.FindCall(handle->call)->state == LINECALLSTATE_IDLE) return LINEERR_INVALCALLSTATE;
  return StartRequest(s, RequestKind::Drop, *handle);
}

LONG lineGenerateTone(HCALL hCall, DWORD dwToneMode, DWORD dwDuration, DWORD dwNumTones,
                      const LINEGENERATETONE* lpTones) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  LONG refusal = 0;
  CallHandle* handle = OwnedCall(s, hCall, refusal);
  if (!handle) return refusal;
  const Call& call = *s.FindCall(handle->call);
  // A tone needs a media stream to go into.
  if (call.state != LINECALLSTATE_CONNECTED) return LINEERR_INVALCALLSTATE;
  if (dwToneMode == 0) return 0;  // cancels a tone; none is ever left running
  // The mode must be one the device generates and exactly one bit. x & (x - 1) clears the lowest
  // set bit, so BEEP | BILLING leaves a nonzero value and is refused.
  if (!(dwToneMode & s.devices[call.device].generateToneModes) || (dwToneMode & (dwToneMode - 1)))
    return LINEERR_INVALTONEMODE;
  // A custom tone needs a non-null list with at least one entry.
  if (dwToneMode == LINETONEMODE_CUSTOM && (!lpTones || dwNumTones == 0)) return LINEERR_INVALPOINTER;
  if (LONG refused = s.provider->GenerateTone(handle->call, dwToneMode, dwDuration)) return refused;
  // Counted only after the provider accepts the tone. The call is looked up again because the
  // earlier reference is const.
  ++s.FindCall(handle->call)->generating;
  return 0;
}

LONG lineDeallocateCall(HCALL hCall) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = s.FindHandle(hCall);
  if (!handle) return LINEERR_INVALCALLHANDLE;
  const Call& call = *s.FindCall(handle->call);
  // A monitor, or an owner of an idle call, can always release its handle. With two owners of a
  // connected call, either one may release.
  if (handle->privilege == LINECALLPRIVILEGE_OWNER && call.state != LINECALLSTATE_IDLE) {
    // The only owner of a live call cannot walk away from it.
    const bool otherOwner = std::any_of(call.handles.begin(), call.handles.end(), [&](HCALL other) {
      return other != hCall && s.handles.at(other).privilege == LINECALLPRIVILEGE_OWNER;
    });
    if (!otherOwner) return LINEERR_INVALCALLSTATE;
  }
  s.ReleaseHandle(hCall);
  return 0;
}

LONG tapiRequestMakeCall(const char* lpszDestAddress, const char* lpszAppName, const char* lpszCalledParty,
                         const char* lpszComment) {
  // The address is checked before the lock is taken and before the service is started, so a bad
  // address never starts the provider.
  if (!lpszDestAddress) return TAPIERR_INVALPOINTER;
  const std::string address = lpszDestAddress;
  // The assisted request names no line; the phone number it carries is
  // the only address an assisting application is asked to dial.
  if (address.empty() || address.size() > kMaxAddress || !telephony::IsPhoneDialString(address))
    return TAPIERR_INVALDESTADDRESS;
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  // The request names no registration, so nothing else here ensures the provider has been started.
  s.EnsureStarted();
  // Null optional strings are passed to the provider as empty.
  return s.provider->RequestMakeCall(address, lpszAppName ? lpszAppName : "", lpszCalledParty ? lpszCalledParty : "",
                                     lpszComment ? lpszComment : "");
}
