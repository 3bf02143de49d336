// Capability queries: lineGetDevCaps and lineGetAddressCaps.
#include <algorithm>

#include "telephony/service/service.h"
#include "telephony/service/var_writer.h"

using telephony::LineDeviceInfo;
using telephony::service::ClearFixedPart;
using telephony::service::DevSpecificBlob;
using telephony::service::EncodeText;
using telephony::service::FixedPartFits;
using telephony::service::Service;
using telephony::service::VarWriter;

namespace {

// Checks shared by both queries, in the order the API reports them.
LONG CheckQuery(Service& s, HLINEAPP app, DWORD device, DWORD version, DWORD extVersion, const void* record) {
  // The version must lie within the device's range and not above the service's own s.version; a
  // version the device's apiHigh allows is still refused when it exceeds s.version.
  if (!s.FindRegistration(app)) return LINEERR_INVALAPPHANDLE;
  if (!s.ValidDevice(device)) return LINEERR_BADDEVICEID;
  const LineDeviceInfo& info = s.devices[device];
  if (version < info.apiLow || version > std::min(info.apiHigh, s.version)) return LINEERR_INCOMPATIBLEAPIVERSION;
  // No extension versions are offered, so any nonzero one is refused.
  if (extVersion != 0) return LINEERR_INCOMPATIBLEEXTVERSION;
  // The record pointer is checked last, so a null record with a bad version reports the version
  // error.
  if (!record) return LINEERR_INVALPOINTER;
  return 0;
}

// The device classes lineGetID answers for this device, as a list of
// zero-terminated names ending with an empty one.
std::string DeviceClasses(const LineDeviceInfo& info) {
  // Each length counts the name's terminator: "tapi/line" has 9 characters and 10 bytes are kept.
  // The final push_back adds the empty name that ends the list. A device with only waveIn set
  // gives 10 + 8 + 1 = 19 bytes.
  std::string list("tapi/line", 10);
  if (info.waveIn != telephony::kNoWaveDevice) list.append("wave/in", 8);
  if (info.waveOut != telephony::kNoWaveDevice) list.append("wave/out", 9);
  if (!info.commPort.empty()) list.append("comm/datamodem", 15);
  list.push_back('\0');
  return list;
}

}  // namespace

LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion, LINEDEVCAPS* caps) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  if (LONG refused = CheckQuery(s, hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, caps)) return refused;
  // Argument errors from CheckQuery outrank a buffer too small for the fixed part.
  if (!FixedPartFits(caps, sizeof(LINEDEVCAPS))) return LINEERR_STRUCTURETOOSMALL;
  const LineDeviceInfo& info = s.devices[dwDeviceID];

  ClearFixedPart(caps, sizeof(LINEDEVCAPS));
  caps->dwPermanentLineID = info.permanentLineId;
  caps->dwStringFormat = info.stringFormat;
  caps->dwAddressModes = info.addressModes;
  // Each device has exactly one address, ID 0, which lineGetAddressCaps and lineMakeCall enforce.
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = info.bearerModes;
  caps->dwMaxRate = info.maxRate;
  caps->dwMediaModes = info.mediaModes;
  caps->dwGenerateToneModes = info.generateToneModes;
  caps->dwGenerateToneMaxNumFreq = 3;
  caps->dwGenerateDigitModes = info.generateDigitModes;
  caps->dwMonitorToneMaxNumEntries = info.monitorToneMaxEntries;
  // Every tone a line tells apart has at most three frequencies.
  caps->dwMonitorToneMaxNumFreq = info.monitorToneMaxEntries ? 3 : 0;
  caps->dwMonitorDigitModes = info.monitorDigitModes;
  // Gather timeouts are reported only for a device that monitors DTMF; otherwise they stay 0.
  if (info.monitorDigitModes & LINEDIGITMODE_DTMF) {
    caps->dwGatherDigitsMinTimeout = telephony::service::kGatherMinTimeoutMs;
    caps->dwGatherDigitsMaxTimeout = telephony::service::kGatherMaxTimeoutMs;
  }
  caps->dwDevCapFlags = LINEDEVCAPFLAGS_CLOSEDROP | LINEDEVCAPFLAGS_DIALBILLING | LINEDEVCAPFLAGS_DIALQUIET |
                        LINEDEVCAPFLAGS_DIALDIALTONE;
  caps->dwMaxNumActiveCalls = info.maxActiveCalls;
  caps->dwAnswerMode = LINEANSWERMODE_NONE;
  caps->dwRingModes = 1;
  caps->dwLineStates = info.lineStates;
  // Minimum, maximum and default dial parameters; the default equals the DialParams
  // lineGetCallInfo reports.
  caps->MinDialParams = LINEDIALPARAMS{0, 50, 50, 0};
  caps->MaxDialParams = LINEDIALPARAMS{255000, 255, 255, 255000};
  caps->DefaultDialParams = LINEDIALPARAMS{2000, 95, 95, 60000};
  caps->dwLineFeatures = LINEFEATURE_MAKECALL;

  VarWriter out(caps, caps->dwTotalSize, sizeof(LINEDEVCAPS));
  // With hasName false, size and offset stay 0. Otherwise nameTerminator decides whether the
  // terminating zero is stored with the name bytes.
  if (info.hasName) {
    out.Put(caps->dwLineNameSize, caps->dwLineNameOffset,
            EncodeText(info.name, info.stringFormat, info.nameTerminator));
  }
  // Provider and switch info are omitted when empty and use the device's string format, unlike
  // call-info text, which goes out as ASCII.
  if (!info.providerInfo.empty())
    out.Put(caps->dwProviderInfoSize, caps->dwProviderInfoOffset, EncodeText(info.providerInfo, info.stringFormat));
  if (!info.switchInfo.empty())
    out.Put(caps->dwSwitchInfoSize, caps->dwSwitchInfoOffset, EncodeText(info.switchInfo, info.stringFormat));
  // Always written, since the list holds at least "tapi/line".
  out.Put(caps->dwDeviceClassesSize, caps->dwDeviceClassesOffset, DeviceClasses(info));
  out.Put(caps->dwDevSpecificSize, caps->dwDevSpecificOffset, DevSpecificBlob(info.devCapsExtra));
  caps->dwNeededSize = out.Needed();
  caps->dwUsedSize = out.Used();
  return 0;
}

LONG lineGetAddressCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAddressID, DWORD dwAPIVersion, DWORD dwExtVersion,
                        LINEADDRESSCAPS* caps) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  if (LONG refused = CheckQuery(s, hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, caps)) return refused;
  // Only address 0 exists. It is checked after the shared checks but before the size of the
  // record.
  if (dwAddressID != 0) return LINEERR_INVALADDRESSID;
  if (!FixedPartFits(caps, sizeof(LINEADDRESSCAPS))) return LINEERR_STRUCTURETOOSMALL;
  const LineDeviceInfo& info = s.devices[dwDeviceID];

  ClearFixedPart(caps, sizeof(LINEADDRESSCAPS));
  caps->dwLineDeviceID = dwDeviceID;
  caps->dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
  caps->dwAddressStates = info.addressStates;
  caps->dwCallInfoStates = LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID | LINECALLINFOSTATE_MEDIAMODE;
  caps->dwCallerIDFlags = info.callerIdFlags;
  caps->dwCalledIDFlags = LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS | LINECALLPARTYID_UNKNOWN;
  caps->dwConnectedIDFlags = LINECALLPARTYID_UNAVAIL;
  caps->dwRedirectionIDFlags = LINECALLPARTYID_UNAVAIL;
  caps->dwRedirectingIDFlags = LINECALLPARTYID_UNAVAIL;
  // The same set as kCallStates in lineGetCallInfo, with ONHOLD only for a device that takes hold
  // and transfer.
  caps->dwCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED | LINECALLSTATE_DIALTONE |
                       LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED |
                       LINECALLSTATE_PROCEEDING | LINECALLSTATE_DISCONNECTED |
                       (info.holdAndTransfer ? LINECALLSTATE_ONHOLD : 0);
  caps->dwDialToneModes = LINEDIALTONEMODE_NORMAL;
  caps->dwBusyModes = LINEBUSYMODE_STATION;
  caps->dwDisconnectModes = LINEDISCONNECTMODE_NORMAL | LINEDISCONNECTMODE_UNKNOWN | LINEDISCONNECTMODE_REJECT |
                            LINEDISCONNECTMODE_BUSY | LINEDISCONNECTMODE_NOANSWER | LINEDISCONNECTMODE_BADADDRESS |
                            LINEDISCONNECTMODE_UNREACHABLE;
  caps->dwMaxNumActiveCalls = info.maxActiveCalls;
  caps->dwMaxNumOnHoldCalls = info.maxOnHoldCalls;
  caps->dwAddrCapFlags = LINEADDRCAPFLAGS_DIALED;
  // The union over the states a call can reach: answer, drop and tone generation, the owner's
  // digit and tone features, and the hold and transfer features of both a connected and an on-hold
  // call.
  caps->dwCallFeatures =
      LINECALLFEATURE_ANSWER | LINECALLFEATURE_DROP | LINECALLFEATURE_GENERATETONE |
      telephony::service::DigitAndToneFeatures(info, LINECALLPRIVILEGE_OWNER) |
      telephony::service::HoldAndTransferFeatures(info, LINECALLSTATE_CONNECTED, LINECALLPRIVILEGE_OWNER) |
      telephony::service::HoldAndTransferFeatures(info, LINECALLSTATE_ONHOLD, LINECALLPRIVILEGE_OWNER);
  caps->dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
  caps->dwConnectedModes = LINECONNECTEDMODE_ACTIVE;
  caps->dwOfferingModes = LINEOFFERINGMODE_ACTIVE;
  caps->dwAvailableMediaModes = info.mediaModes;

  VarWriter out(caps, caps->dwTotalSize, sizeof(LINEADDRESSCAPS));
  // The line's own number is omitted when empty.
  if (!info.address.empty())
    out.Put(caps->dwAddressSize, caps->dwAddressOffset, EncodeText(info.address, info.stringFormat));
  out.Put(caps->dwDeviceClassesSize, caps->dwDeviceClassesOffset, DeviceClasses(info));
  out.Put(caps->dwDevSpecificSize, caps->dwDevSpecificOffset, DevSpecificBlob(info.addressCapsExtra));
  caps->dwNeededSize = out.Needed();
  caps->dwUsedSize = out.Used();
  return 0;
}
