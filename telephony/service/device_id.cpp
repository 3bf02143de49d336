// lineGetID: the ids of the devices that belong to a line (its wave devices,
// its data port).
#include <strings.h>

#include <cstring>

#include "platform/os/kernel.h"
#include "telephony/service/service.h"
#include "telephony/service/var_writer.h"

using telephony::LineDeviceInfo;
using telephony::service::ClearFixedPart;
using telephony::service::FixedPartFits;
using telephony::service::Service;
using telephony::service::VarWriter;

namespace {

bool Is(const char* deviceClass, const char* name) { return strcasecmp(deviceClass, name) == 0; }

// The value's own bytes in memory order, sizeof value of them; on a little-endian machine device 3
// gives 03 00 00 00.
std::string Word(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

}  // namespace

LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
               const char* lpszDeviceClass) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  DWORD device = 0;
  switch (dwSelect) {
    case LINECALLSELECT_LINE:
    case LINECALLSELECT_ADDRESS: {
      const auto* line = s.FindLine(hLine);
      if (!line) return LINEERR_INVALLINEHANDLE;
      // A line here has one address, id 0; LINECALLSELECT_LINE ignores dwAddressID.
      if (dwSelect == LINECALLSELECT_ADDRESS && dwAddressID != 0) return LINEERR_INVALADDRESSID;
      device = line->device;
      break;
    }
    case LINECALLSELECT_CALL: {
      const auto* handle = s.FindHandle(hCall);
      if (!handle) return LINEERR_INVALCALLHANDLE;
      device = s.FindCall(handle->call)->device;
      break;
    }
    default:
      return LINEERR_INVALCALLSELECT;
  }
  // Pointers are checked after the handles, so a bad handle is reported first even when the
  // pointers are null too.
  if (!lpDeviceID || !lpszDeviceClass) return LINEERR_INVALPOINTER;
  if (!FixedPartFits(lpDeviceID, sizeof(VARSTRING))) return LINEERR_STRUCTURETOOSMALL;
  const LineDeviceInfo& info = s.devices[device];

  std::string value;
  DWORD format = STRINGFORMAT_BINARY;
  bool commHandle = false;
  // strcasecmp makes the class match regardless of case; a wave or comm class the device lacks
  // falls through to LINEERR_INVALDEVICECLASS.
  if (Is(lpszDeviceClass, "tapi/line")) {
    value = Word(device);
  } else if (Is(lpszDeviceClass, "wave/in") && info.waveIn != telephony::kNoWaveDevice) {
    value = Word(info.waveIn);
  } else if (Is(lpszDeviceClass, "wave/out") && info.waveOut != telephony::kNoWaveDevice) {
    value = Word(info.waveOut);
  } else if (Is(lpszDeviceClass, "comm/datamodem") && !info.commPort.empty()) {
    value = Word(0) + info.commPort + '\0';  // the handle goes in once it is known to fit
    commHandle = true;
  } else if (Is(lpszDeviceClass, "comm/datamodem/portname") && !info.commPort.empty()) {
    value = info.commPort + '\0';
    format = STRINGFORMAT_ASCII;
  } else {
    return LINEERR_INVALDEVICECLASS;
  }
  // The provider may still refuse a class; it is asked before anything is written to lpDeviceID,
  // so a refusal leaves the caller's struct untouched.
  if (LONG refused = s.provider->CheckGetID(device, lpszDeviceClass)) return refused;

  ClearFixedPart(lpDeviceID, sizeof(VARSTRING));
  lpDeviceID->dwStringFormat = format;
  VarWriter out(lpDeviceID, lpDeviceID->dwTotalSize, sizeof(VARSTRING));
  out.Put(lpDeviceID->dwStringSize, lpDeviceID->dwStringOffset, value);
  // The event is made only when Put stored the string, seen as a nonzero dwStringSize, so none is
  // created for a caller that would never receive it.
  if (commHandle && lpDeviceID->dwStringSize != 0) {
    // The port's handle belongs to the caller, who closes it.
    const HANDLE port = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::memcpy(reinterpret_cast<BYTE*>(lpDeviceID) + lpDeviceID->dwStringOffset, &port, sizeof port);
  }
  // dwNeededSize tells a caller with a short buffer how large to make it on the next call.
  lpDeviceID->dwNeededSize = out.Needed();
  lpDeviceID->dwUsedSize = out.Used();
  return 0;
}
