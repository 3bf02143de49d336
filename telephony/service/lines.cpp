// Lines: lineOpen, lineClose, lineSetStatusMessages.
#include <algorithm>

#include "telephony/service/service.h"

using telephony::LineDeviceInfo;
using telephony::service::Line;
using telephony::service::Registration;
using telephony::service::Service;

namespace {

// Every bit from LINEMEDIAMODE_UNKNOWN up to LINEMEDIAMODE_LAST.
constexpr DWORD kAllMediaModes = (LINEMEDIAMODE_LAST << 1) - LINEMEDIAMODE_UNKNOWN;
// With UNKNOWN = 0x2 and LAST = 0x4000, (0x4000 << 1) - 0x2 = 0x7FFE, bits 1 through 14; the
// assert stops the build if either constant differs.
static_assert(kAllMediaModes == 0x00007FFE);
// Options that may ride along with the privileges; none changes anything here.
constexpr DWORD kOpenOptions = LINEOPENOPTION_PROXY | LINEOPENOPTION_SINGLEADDRESS;

bool ValidPrivileges(DWORD privileges) {
  // Open options are masked off first, so OWNER | LINEOPENOPTION_PROXY passes as OWNER; any other
  // extra bit, or an unknown privilege, is refused.
  switch (privileges & ~kOpenOptions) {
    case LINECALLPRIVILEGE_NONE:
    case LINECALLPRIVILEGE_MONITOR:
    case LINECALLPRIVILEGE_OWNER:
    case LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER:
      return true;
    default:
      return false;
  }
}

}  // namespace

LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              DWORD dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes, const LINECALLPARAMS*) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  Registration* reg = s.FindRegistration(hLineApp);
  if (!reg) return LINEERR_INVALAPPHANDLE;
  if (!s.ValidDevice(dwDeviceID)) return LINEERR_BADDEVICEID;  // the line mapper is not offered
  if (!lphLine) return LINEERR_INVALPOINTER;
  const LineDeviceInfo& info = s.devices[dwDeviceID];
  // The version must lie in the device's range and be no higher than s.version.
  if (dwAPIVersion < info.apiLow || dwAPIVersion > std::min(info.apiHigh, s.version))
    return LINEERR_INCOMPATIBLEAPIVERSION;
  if (dwExtVersion != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  if (!ValidPrivileges(dwPrivileges)) return LINEERR_INVALPRIVSELECT;
  const DWORD privileges = dwPrivileges & ~kOpenOptions;
  // Media modes only matter to an owner: they say which incoming calls it takes.
  if (privileges & LINECALLPRIVILEGE_OWNER) {
    // Refused when no mode is named, when a bit lies outside every media mode, or when the device
    // does not offer it.
    if (dwMediaModes == 0 || (dwMediaModes & ~kAllMediaModes) || (dwMediaModes & ~info.mediaModes))
      return LINEERR_INVALMEDIAMODE;
  }
  // The provider is asked before the service records anything, so a refusal leaves no line to
  // undo.
  if (LONG refused = s.provider->Open(dwDeviceID, privileges, dwMediaModes)) return refused;

  Line line;
  line.handle = s.NewHandle();
  line.app = hLineApp;
  line.device = dwDeviceID;
  line.version = dwAPIVersion;
  line.privileges = privileges;
  // A non-owner's media modes are stored as 0 whatever was passed, as they are not checked for it.
  line.mediaModes = (privileges & LINECALLPRIVILEGE_OWNER) ? dwMediaModes : 0;
  line.callbackInstance = dwCallbackInstance;
  const HLINE handle = line.handle;
  s.lines.emplace(handle, std::move(line));
  reg->lines.push_back(handle);
  *lphLine = handle;
  return 0;
}

LONG lineClose(HLINE hLine) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  // CloseLine ignores an unknown handle silently; this check gives the caller its error.
  if (!s.FindLine(hLine)) return LINEERR_INVALLINEHANDLE;
  s.CloseLine(hLine);
  return 0;
}

LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD dwAddressStates) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  Line* line = s.FindLine(hLine);
  if (!line) return LINEERR_INVALLINEHANDLE;
  const LineDeviceInfo& info = s.devices[line->device];
  // Only states the device reports may be asked for, and 0 turns them off; LINE_LINEDEVSTATE and
  // LINE_ADDRESSSTATE are posted only for bits set here.
  if (dwLineStates & ~info.lineStates) return LINEERR_INVALLINESTATE;
  if (dwAddressStates & ~info.addressStates) return LINEERR_INVALADDRESSSTATE;
  line->lineStates = dwLineStates;
  line->addressStates = dwAddressStates;
  return 0;
}
