// What stands behind the line service: a provider of line devices.
//
// The service owns registrations, lines, call handles, queues and requests;
// a provider owns the devices and the far end of their calls. The service
// calls the provider with its own lock held, so a provider must never call
// back into LineEvents from inside one of these calls: it reports what
// happens later, from a thread of its own (and never while holding a lock
// that one of its LineProvider methods takes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "telephony/call_quality.h"
#include "telephony/dial_string.h"
#include "telephony/digit_source.h"
#include "telephony/heard_tones.h"
#include "telephony/tapi.h"

namespace telephony {

// The wave device id of a line that has no such device.
constexpr DWORD kNoWaveDevice = 0xFFFFFFFF;

// A call as the service and its provider both know it.
using CallKey = std::uint64_t;

// Everything the service needs to answer capability queries for a device.
struct LineDeviceInfo {
  std::string name;            // bytes as stored; see nameTerminator
  bool hasName = true;         // false: no name at all (size and offset 0)
  bool nameTerminator = true;  // store the terminating zero after the name
  DWORD stringFormat = STRINGFORMAT_ASCII;
  std::string providerInfo;
  std::string switchInfo;
  std::string address;  // the line's own number
  DWORD permanentLineId = 0;
  DWORD apiLow = TAPI_VERSION1_0;
  DWORD apiHigh = TAPI_VERSION2_2;
  DWORD mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  DWORD bearerModes = LINEBEARERMODE_VOICE;
  DWORD maxRate = 0;
  DWORD addressModes = LINEADDRESSMODE_ADDRESSID;
  DWORD lineStates = 0;
  DWORD addressStates = 0;
  DWORD callerIdFlags = 0;  // identity flags the device can report
  DWORD generateToneModes = LINETONEMODE_BEEP;
  // Digits and tones: what the device can send, hear and tell apart. A
  // provider that sets these reports CallDigit and CallTone and takes
  // GenerateDigits; 0 refuses the matching API functions.
  DWORD generateDigitModes = 0;
  DWORD monitorDigitModes = 0;  // LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND
  DWORD monitorToneMaxEntries = 0;
  DWORD monitorMediaModes = 0;  // LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM
  DWORD maxActiveCalls = 1;
  DWORD maxOnHoldCalls = 0;
  // The device takes Hold, Unhold and BlindTransfer: call features offer
  // them to owners, and ONHOLD is among the address's call states.
  bool holdAndTransfer = false;
  DWORD waveIn = kNoWaveDevice;
  DWORD waveOut = kNoWaveDevice;
  std::string commPort;  // empty: no "comm/datamodem" device
  // Device-specific blobs behind each record; they make records grow.
  DWORD devCapsExtra = 0;
  DWORD addressCapsExtra = 0;
  DWORD callInfoExtra = 0;
  DWORD callStatusExtra = 0;
};

// Identity of one party of a call.
struct PartyId {
  DWORD flags = LINECALLPARTYID_UNKNOWN;
  std::string name;
  std::string number;
};

// What a provider tells the service about a call it reports.
struct CallDetails {
  DWORD mediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  DWORD bearerMode = LINEBEARERMODE_VOICE;
  DWORD rate = 0;
  DWORD origin = LINECALLORIGIN_EXTERNAL;
  DWORD reason = LINECALLREASON_DIRECT;
  PartyId caller;
  PartyId called;
};

// A call the service asks the provider to place.
struct OutgoingCall {
  std::string address;  // empty: go off hook and stay at dial tone
  DWORD countryCode = 0;
  DWORD mediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  DWORD bearerMode = LINEBEARERMODE_VOICE;
  DWORD callParamFlags = 0;
  std::string calledParty;
  std::string comment;
};

// The service side, called by the provider from its own thread.
class LineEvents {
 public:
  virtual ~LineEvents() = default;
  // A key for a call the provider is about to report; safe to call with the
  // provider's own lock held.
  virtual CallKey NewCallKey() = 0;
  // An incoming call on a device; it becomes visible with its first state.
  virtual void CallArrived(CallKey call, DWORD device, const CallDetails& details) = 0;
  virtual void CallState(CallKey call, DWORD state, DWORD mode) = 0;
  // Replaces the call's details and reports LINE_CALLINFO with infoStates.
  virtual void CallInfo(CallKey call, DWORD infoStates, const CallDetails& details) = 0;
  // A digit heard in a connected call: its start (ended false) and its end.
  // The service decides who is told (lineMonitorDigits, lineGatherDigits);
  // a provider reports every digit it hears, each start once and each end
  // once.
  virtual void CallDigit(CallKey call, char digit, bool ended, DigitSource source) = 0;
  // A tone began in a connected call's audio; each tone once per sounding
  // (a cadenced tone once until it stops). The service matches it against
  // lineMonitorTones and lineMonitorMedia.
  virtual void CallTone(CallKey call, HeardTone tone) = 0;
  // A call not yet connected carries the far end's audio (early media): its
  // digits and tones count from now on, as a connected call's do.
  virtual void CallEarlyMedia(CallKey /*call*/) {}
  // Any other message about a call (LINE_GENERATE, for instance).
  virtual void CallMessage(CallKey call, DWORD message, DWORD param1, DWORD param2, DWORD param3) = 0;
  // LINE_LINEDEVSTATE to every line of the device that asked for the state.
  virtual void LineDeviceState(DWORD device, DWORD state, DWORD param2, DWORD param3) = 0;
  // The outcome of an asynchronous request the provider was handed.
  virtual void RequestDone(DWORD requestId, LONG result) = 0;
};

class LineProvider {
 public:
  virtual ~LineProvider() = default;

  // Devices and the service version are fixed while the provider runs.
  virtual DWORD ServiceVersion() const = 0;
  virtual std::vector<LineDeviceInfo> Devices() const = 0;

  // events stays valid until Stop returns; after Stop, no more calls.
  virtual void Start(LineEvents& events) = 0;
  virtual void Stop() = 0;

  // 0 to accept an open the service has already checked, or a LINEERR_ code.
  virtual LONG Open(DWORD device, DWORD privileges, DWORD mediaModes) = 0;
  // Whether a call to `address` can be placed on the device; the service
  // refuses any other address with LINEERR_INVALADDRESS before MakeCall. The
  // kind of line decides: a telephone line dials phone numbers, a SIP line
  // addresses. The empty address asks for dial tone only.
  virtual bool CanDial(DWORD /*device*/, const std::string& address) const { return IsPhoneDialString(address); }
  // Requests: 0 when accepted (the outcome then comes as RequestDone with the
  // same id), or a LINEERR_ code. A requestId of 0 asks for no RequestDone.
  virtual LONG MakeCall(DWORD device, CallKey call, DWORD requestId, const OutgoingCall& request) = 0;
  virtual LONG Answer(CallKey call, DWORD requestId) = 0;
  virtual LONG Drop(CallKey call, DWORD requestId) = 0;
  virtual LONG GenerateTone(CallKey call, DWORD toneMode, DWORD durationMs) = 0;
  // DTMF digits into a connected call, already checked by the service (valid
  // digits, duration in range); empty digits cancel. As with tones, the end
  // comes as CallMessage(LINE_GENERATE, LINEGENERATETERM_DONE or _CANCEL),
  // and a new sending or tone cancels the one in progress.
  virtual LONG GenerateDigits(CallKey /*call*/, const std::string& /*digits*/, DWORD /*durationMs*/) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  // Hold and transfer, asynchronous as Answer is. Hold puts a connected call
  // on hold at this end (ONHOLD follows), Unhold takes it back (CONNECTED
  // follows); BlindTransfer hands a connected call to another address and
  // the call ends here once the far end has taken it. The address is checked
  // by CanDial first.
  virtual LONG Hold(CallKey /*call*/, DWORD /*requestId*/) { return LINEERR_OPERATIONUNAVAIL; }
  virtual LONG Unhold(CallKey /*call*/, DWORD /*requestId*/) { return LINEERR_OPERATIONUNAVAIL; }
  virtual LONG BlindTransfer(CallKey /*call*/, DWORD /*requestId*/, const std::string& /*address*/) {
    return LINEERR_OPERATIONUNAVAIL;
  }
  // The call's media figures so far, or its last ones once it has ended
  // (kept a while, so that a handle read after IDLE still has them); false
  // for a call the line measures nothing of. Called with the service's lock
  // held, so it answers from what the provider already has, without waiting
  // for its own thread.
  virtual bool CallQuality(CallKey /*call*/, telephony::CallQuality& /*quality*/) const { return false; }
  // A synchronous refusal of lineGetID for a device class, or 0.
  virtual LONG CheckGetID(DWORD device, const std::string& deviceClass) = 0;
  // Assisted telephony; 0 or a TAPIERR_ code.
  virtual LONG RequestMakeCall(const std::string& address, const std::string& appName, const std::string& calledParty,
                               const std::string& comment) = 0;
};

}  // namespace telephony
