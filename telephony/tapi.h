// The line API: the one header callers include.
//
// Every function returns a LONG result: 0 for success, a positive request
// id for an asynchronous request whose outcome arrives later as a LINE_REPLY
// message (dwParam1 = request id, dwParam2 = 0 or a LINEERR_ code), or a
// negative LINEERR_ code when the call is refused at once.
//
// The service runs in-process and starts on first use: the first
// lineInitializeEx (or tapiRequestMakeCall) loads the line devices from the
// device file (platform::UserDataDir() + "/devices.toml") or, without one,
// from the embedded default devices (telephony/sim/README.md). Every
// function may be called from any thread.
//
// Registrations use event-handle notification: lineInitializeEx returns a
// kernel event (LINEINITIALIZEEXPARAMS::hEvent) that stays signalled while
// the registration's queue holds messages; lineGetMessage takes one message.
// The event belongs to the service: lineShutdown closes it, so a thread
// still waiting on it wakes with WAIT_FAILED.
//
// What a registration receives about a call on a line it has open:
//   incoming: LINE_APPNEWCALL (hDevice = line, dwParam2 = new call handle,
//             dwParam3 = privilege), LINE_CALLSTATE OFFERING (dwParam3 =
//             privilege on the first state message of a handle), then
//             LINE_LINEDEVSTATE RINGING per ring (dwParam3 = ring count; only
//             when enabled with lineSetStatusMessages) and LINE_CALLINFO
//             CALLERID once the caller's identity is known;
//   outgoing: lineMakeCall's handle is written into the caller's storage,
//             then LINE_REPLY, then DIALTONE, DIALING, PROCEEDING, RINGBACK
//             and CONNECTED (or BUSY / DISCONNECTED);
//   the end:  DISCONNECTED (dwParam2 = LINEDISCONNECTMODE_) and IDLE; the
//             handle stays valid until lineDeallocateCall.
// Owners and monitors of a line each get their own handle for a call; a
// registration opened with LINECALLPRIVILEGE_NONE only sees its own calls.
#pragma once

#include "platform/os/windef.h"
#include "telephony/tapi_constants.h"
#include "telephony/tapi_errors.h"
#include "telephony/tapi_records.h"

// Only event-handle notification is offered; a callback is never called.
using LINECALLBACK = void (*)(DWORD hDevice, DWORD dwMessage, DWORD dwCallbackInstance, DWORD dwParam1, DWORD dwParam2,
                              DWORD dwParam3);

// Registrations and messages.
LONG lineInitializeEx(HLINEAPP* lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                      const char* lpszFriendlyAppName, DWORD* lpdwNumDevs, DWORD* lpdwAPIVersion,
                      LINEINITIALIZEEXPARAMS* lpLineInitializeExParams);
LONG lineShutdown(HLINEAPP hLineApp);
// Takes the oldest message. With an empty queue it waits up to dwTimeout ms
// (INFINITE allowed) and then fails with LINEERR_OPERATIONFAILED; a shutdown
// during the wait fails it with LINEERR_INVALAPPHANDLE.
LONG lineGetMessage(HLINEAPP hLineApp, LINEMESSAGE* lpMessage, DWORD dwTimeout);

// Devices.
LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion, DWORD dwAPIHighVersion,
                             DWORD* lpdwAPIVersion, LINEEXTENSIONID* lpExtensionID);
LONG lineGetDevCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                    LINEDEVCAPS* lpLineDevCaps);
LONG lineGetAddressCaps(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAddressID, DWORD dwAPIVersion, DWORD dwExtVersion,
                        LINEADDRESSCAPS* lpAddressCaps);

// Lines.
LONG lineOpen(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
              DWORD dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes, const LINECALLPARAMS* lpCallParams);
LONG lineClose(HLINE hLine);
LONG lineSetStatusMessages(HLINE hLine, DWORD dwLineStates, DWORD dwAddressStates);
// "tapi/line", "wave/in", "wave/out": a DWORD device id at dwStringOffset
// (STRINGFORMAT_BINARY). "comm/datamodem": a HANDLE standing for the open
// port (the caller closes it with CloseHandle) followed by the port's name.
// "comm/datamodem/portname": the port's name as text.
LONG lineGetID(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
               const char* lpszDeviceClass);

// Calls.
LONG lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD dwCountryCode,
                  const LINECALLPARAMS* lpCallParams);
LONG lineAnswer(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize);
LONG lineDrop(HCALL hCall, const char* lpsUserUserInfo, DWORD dwSize);
// Hold and transfer, for the owner of a call on a device that offers them
// (LINECALLFEATURE_HOLD, _UNHOLD, _BLINDTRANSFER in the call's status).
// Asynchronous, as lineAnswer is: a request id, or a LINEERR_ code
// (LINEERR_INVALCALLHANDLE, LINEERR_NOTOWNER, LINEERR_INVALCALLSTATE,
// LINEERR_OPERATIONUNAVAIL when the device cannot); LINE_REPLY carries the
// outcome.
// lineHold: a CONNECTED call; LINECALLSTATE_ONHOLD follows. Leaving CONNECTED
// ends the handles' monitoring, gathering and generating as any leaving does.
// The far end putting the call on hold is reported as ONHOLD too.
LONG lineHold(HCALL hCall);
// lineUnhold: an ONHOLD call; LINECALLSTATE_CONNECTED (LINECONNECTEDMODE_ACTIVE)
// follows, and monitoring must be asked for again.
LONG lineUnhold(HCALL hCall);
// lineBlindTransfer: hands a CONNECTED call to lpszDestAddress (checked as
// lineMakeCall checks its address: LINEERR_INVALADDRESS, LINEERR_INVALPOINTER
// for NULL); once the far end has taken it the call goes DISCONNECTED
// (LINEDISCONNECTMODE_NORMAL), then IDLE.
LONG lineBlindTransfer(HCALL hCall, const char* lpszDestAddress, DWORD dwCountryCode);
LONG lineDeallocateCall(HCALL hCall);
LONG lineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo);
LONG lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus);
// A call whose line measures its quality (a SIP line, from the call's RTCP)
// carries this record as LINECALLSTATUS's device-specific part
// (dwDevSpecificSize/Offset), in place of the device's configured blob; a
// line that measures nothing keeps the blob, or none. The figures stay
// readable on the handle after the call ends (DISCONNECTED, IDLE), frozen
// at the call's end, until lineDeallocateCall. Little-endian DWORDs, 40
// bytes for version 1; a later version only appends. A reader knows the
// record by dwSize equal to dwDevSpecificSize (40 or more) and dwVersion
// from 1 to 255, and reads the fields it knows. A figure counts only when
// its flag is set in dwKnown.
struct LINECALLQUALITY {
  DWORD dwVersion;          // 1
  DWORD dwSize;             // bytes of this record, 40 for version 1
  DWORD dwKnown;            // LINECALLQUALITY_ flags
  DWORD dwPacketsSent;      // RTP packets the line sent
  DWORD dwPacketsReceived;  // RTP packets the line received from the far end (_RECEIVED)
  DWORD dwPacketsLost;      // of the far end's stream, cumulative, as the line counts (_RECEIVED)
  DWORD dwJitterUs;         // interarrival jitter of what the line receives, microseconds (_RECEIVED)
  DWORD dwFarPacketsLost;   // of the line's stream, cumulative, as the far end reports (_FARREPORT)
  DWORD dwFarJitterUs;      // jitter of the line's stream as the far end reports, microseconds (_FARREPORT)
  DWORD dwRoundTripUs;      // round-trip time from the far end's reports, microseconds (_ROUNDTRIP)
};
static_assert(sizeof(LINECALLQUALITY) == 40);
constexpr DWORD LINECALLQUALITY_VERSION = 1;
constexpr DWORD LINECALLQUALITY_SENT = 0x1;       // dwPacketsSent
constexpr DWORD LINECALLQUALITY_RECEIVED = 0x2;   // dwPacketsReceived, dwPacketsLost, dwJitterUs
constexpr DWORD LINECALLQUALITY_FARREPORT = 0x4;  // dwFarPacketsLost, dwFarJitterUs
constexpr DWORD LINECALLQUALITY_ROUNDTRIP = 0x8;  // dwRoundTripUs
// Into a connected call. Synchronous: 0 when the tone starts; LINE_GENERATE (dwParam1 =
// LINEGENERATETERM_DONE) follows when it has been played.
LONG lineGenerateTone(HCALL hCall, DWORD dwToneMode, DWORD dwDuration, DWORD dwNumTones,
                      const LINEGENERATETONE* lpTones);

// Digits and tones, on a connected call (LINEERR_INVALCALLSTATE before and
// after). Each is synchronous: 0 when started, or a refusal; what follows
// arrives as messages on the call's handle with dwParam3 = the tick count
// (GetTickCount) of the moment (LINE_GENERATE carries it in dwParam2, as
// it always has for lineGenerateTone). Owners and monitors alike may watch and
// gather, each handle for itself; only an owner sends (LINEERR_NOTOWNER).
// Everything a call watches or gathers ends with it: a gathering still
// running gets LINE_GATHERDIGITS LINEGATHERTERM_CANCEL and a generation
// LINE_GENERATE LINEGENERATETERM_CANCEL when the call leaves the connected
// state, both before the LINE_CALLSTATE of the state it left for; the
// watches are cleared then, and a call that connects again is watched only
// when asked again. A handle that goes (lineDeallocateCall, lineClose,
// lineShutdown) takes its watches and gathering with it, without a message.
//
// Watches the call for digits in the modes of dwDigitModes (LINEDIGITMODE_DTMF:
// a message when a digit begins; LINEDIGITMODE_DTMFEND: one when it ends;
// both together: both); 0 stops watching. Modes the device does not list in
// dwMonitorDigitModes: LINEERR_INVALDIGITMODE. Each digit comes as
// LINE_MONITORDIGITS: dwParam1's low byte the digit ('0'-'9', '*', '#',
// 'A'-'D'), dwParam2 the mode (LINEDIGITMODE_DTMF or _DTMFEND). The bench
// adds how the digit came in bits 8-15 of dwParam1 (telephony/digit_source.h);
// a caller that reads the low byte, as the API says, sees the digit alone.
LONG lineMonitorDigits(HCALL hCall, DWORD dwDigitModes);
// Sends lpszDigits ('0'-'9', '*', '#', 'A'-'D', 1 to 255 of them; anything
// else, or none: LINEERR_INVALDIGITLIST) as DTMF (the only dwDigitMode; others:
// LINEERR_INVALDIGITMODE), each sounding dwDuration ms (0: the line's 100 ms
// default; beyond the range 40 to 5000 ms it is brought into range) with a
// gap of the same length. A null lpszDigits cancels the sending in progress
// (dwDigitMode unread; 0 on a line that sends no digits). A new sending, or
// a tone, cancels the one in progress. LINE_GENERATE to the call's owners
// (dwParam1 LINEGENERATETERM_DONE or _CANCEL) says when it ended, once for
// each sending.
LONG lineGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD dwDuration);
// Collects up to dwNumDigits digits (1 to 255, else LINEERR_INVALPARAM) into
// lpsDigits, which must stay valid until LINE_GATHERDIGITS arrives: the
// service writes the digits gathered there, followed by a zero when there
// is room, just before it posts the message, whatever the reason (a
// cancelled gathering leaves the digits it had). dwDigitModes is
// LINEDIGITMODE_DTMF (others, or a device that hears no digits:
// LINEERR_INVALDIGITMODE); a digit counts once, when it begins. A digit of
// lpszTerminationDigits (up to 16 valid digits, else LINEERR_INVALDIGITS;
// null for none) ends the gathering and is stored as the last digit; one
// that also fills the buffer ends it as LINEGATHERTERM_TERMDIGIT.
// dwFirstDigitTimeout runs from the start until the first digit,
// dwInterDigitTimeout from each digit until the next; in ms, 0 for none
// (others below the device's dwGatherDigitsMinTimeout, 10 ms, or above its
// dwGatherDigitsMaxTimeout, 600000 ms: LINEERR_INVALTIMEOUT). They run on
// real time, whatever clock a simulated line keeps. dwParam1 of
// LINE_GATHERDIGITS is why it ended (LINEGATHERTERM_). A null lpsDigits
// cancels the gathering in progress (0 also when none runs); a new
// gathering cancels the one in progress first. Monitoring and gathering see
// the same digits; a digit's LINE_MONITORDIGITS comes before the
// LINE_GATHERDIGITS it causes.
LONG lineGatherDigits(HCALL hCall, DWORD dwDigitModes, char* lpsDigits, DWORD dwNumDigits,
                      const char* lpszTerminationDigits, DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout);
// Watches the call for the tones of lpToneList (up to the device's
// dwMonitorToneMaxNumEntries, else LINEERR_INVALTONELIST; an entry the line
// cannot tell apart: LINEERR_INVALTONE); a null list or 0 entries stops
// watching. Each time a listed tone begins, LINE_MONITORTONE carries that
// entry's dwAppSpecific in dwParam1, once for each entry that names it. The tones a line can tell apart, and the entry
// that names each, are in telephony/heard_tones.h.
LONG lineMonitorTones(HCALL hCall, const LINEMONITORTONE* lpToneList, DWORD dwNumEntries);
// Watches the call for signs of a media mode in dwMediaModes
// (LINEMEDIAMODE_G3FAX: a fax's calling or answer tone; LINEMEDIAMODE_DATAMODEM:
// a modem's answer tone); 0 stops. Other modes: LINEERR_INVALMEDIAMODE.
// LINE_MONITORMEDIA carries the mode heard in dwParam1.
LONG lineMonitorMedia(HCALL hCall, DWORD dwMediaModes);

// Assisted telephony: hands a call request to the service; 0 when accepted.
LONG tapiRequestMakeCall(const char* lpszDestAddress, const char* lpszAppName, const char* lpszCalledParty,
                         const char* lpszComment);

// The names with the character-set suffix.
inline LONG lineInitializeExA(HLINEAPP* lphLineApp, HINSTANCE hInstance, LINECALLBACK lpfnCallback,
                              const char* lpszFriendlyAppName, DWORD* lpdwNumDevs, DWORD* lpdwAPIVersion,
                              LINEINITIALIZEEXPARAMS* lpLineInitializeExParams) {
  return lineInitializeEx(lphLineApp, hInstance, lpfnCallback, lpszFriendlyAppName, lpdwNumDevs, lpdwAPIVersion,
                          lpLineInitializeExParams);
}
inline LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, HLINE* lphLine, DWORD dwAPIVersion, DWORD dwExtVersion,
                      DWORD dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes,
                      const LINECALLPARAMS* lpCallParams) {
  return lineOpen(hLineApp, dwDeviceID, lphLine, dwAPIVersion, dwExtVersion, dwCallbackInstance, dwPrivileges,
                  dwMediaModes, lpCallParams);
}
inline LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD dwExtVersion,
                            LINEDEVCAPS* lpLineDevCaps) {
  return lineGetDevCaps(hLineApp, dwDeviceID, dwAPIVersion, dwExtVersion, lpLineDevCaps);
}
inline LONG lineGetAddressCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAddressID, DWORD dwAPIVersion,
                                DWORD dwExtVersion, LINEADDRESSCAPS* lpAddressCaps) {
  return lineGetAddressCaps(hLineApp, dwDeviceID, dwAddressID, dwAPIVersion, dwExtVersion, lpAddressCaps);
}
inline LONG lineGetCallInfoA(HCALL hCall, LINECALLINFO* lpCallInfo) { return lineGetCallInfo(hCall, lpCallInfo); }
inline LONG lineMakeCallA(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, DWORD dwCountryCode,
                          const LINECALLPARAMS* lpCallParams) {
  return lineMakeCall(hLine, lphCall, lpszDestAddress, dwCountryCode, lpCallParams);
}
inline LONG lineGetIDA(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, VARSTRING* lpDeviceID,
                       const char* lpszDeviceClass) {
  return lineGetID(hLine, dwAddressID, hCall, dwSelect, lpDeviceID, lpszDeviceClass);
}
inline LONG tapiRequestMakeCallA(const char* lpszDestAddress, const char* lpszAppName, const char* lpszCalledParty,
                                 const char* lpszComment) {
  return tapiRequestMakeCall(lpszDestAddress, lpszAppName, lpszCalledParty, lpszComment);
}
