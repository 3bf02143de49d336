// Hold, unhold and blind transfer: lineHold, lineUnhold, lineBlindTransfer.
#include <string>

#include "telephony/service/service.h"

using telephony::service::Call;
using telephony::service::CallHandle;
using telephony::service::Request;
using telephony::service::RequestKind;
using telephony::service::Service;

namespace {

constexpr std::size_t kMaxAddress = 255;

// The owner's handle of a call in the state the request needs, or the
// refusal in the order the API checks: handle, privilege, state.
LONG CheckCall(Service& s, HCALL hCall, DWORD neededState, CallHandle*& handle) {
  handle = s.FindHandle(hCall);
  if (!handle) return LINEERR_INVALCALLHANDLE;
  if (handle->privilege != LINECALLPRIVILEGE_OWNER) return LINEERR_NOTOWNER;
  if (s.FindCall(handle->call)->state != neededState) return LINEERR_INVALCALLSTATE;
  return 0;
}

// Remembers an accepted request so its outcome reaches the handle's line.
LONG Accepted(Service& s, RequestKind kind, const CallHandle& handle, DWORD requestId) {
  s.requests[requestId] = Request{requestId, kind, s.FindLine(handle.line)->app, handle.line, handle.call, nullptr, 0};
  return static_cast<LONG>(requestId);
}

}  // namespace

namespace telephony::service {

DWORD HoldAndTransferFeatures(const LineDeviceInfo& device, DWORD state, DWORD privilege) {
  if (!device.holdAndTransfer || privilege != LINECALLPRIVILEGE_OWNER) return 0;
  if (state == LINECALLSTATE_CONNECTED) return LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER;
  if (state == LINECALLSTATE_ONHOLD) return LINECALLFEATURE_UNHOLD;
  return 0;
}

}  // namespace telephony::service

LONG lineHold(HCALL hCall) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  if (LONG refusal = CheckCall(s, hCall, LINECALLSTATE_CONNECTED, handle)) return refusal;
  const DWORD requestId = s.NewRequestId();
  if (LONG refused = s.provider->Hold(handle->call, requestId)) return refused;
  return Accepted(s, RequestKind::Hold, *handle, requestId);
}

LONG lineUnhold(HCALL hCall) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  if (LONG refusal = CheckCall(s, hCall, LINECALLSTATE_ONHOLD, handle)) return refusal;
  const DWORD requestId = s.NewRequestId();
  if (LONG refused = s.provider->Unhold(handle->call, requestId)) return refused;
  return Accepted(s, RequestKind::Unhold, *handle, requestId);
}

LONG lineBlindTransfer(HCALL hCall, const char* lpszDestAddress, DWORD) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  if (LONG refusal = CheckCall(s, hCall, LINECALLSTATE_CONNECTED, handle)) return refusal;
  if (!lpszDestAddress) return LINEERR_INVALPOINTER;
  const std::string address = lpszDestAddress;
  // Unlike lineMakeCall, there is no dial tone to stay at: the empty address
  // names nobody to hand the call to.
  const DWORD device = s.FindCall(handle->call)->device;
  if (address.empty() || address.size() > kMaxAddress || !s.provider->CanDial(device, address))
    return LINEERR_INVALADDRESS;
  const DWORD requestId = s.NewRequestId();
  if (LONG refused = s.provider->BlindTransfer(handle->call, requestId, address)) return refused;
  return Accepted(s, RequestKind::BlindTransfer, *handle, requestId);
}
