#include "telephony/sip/sip_provider.h"

#include "telephony/sip/call_target.h"
#include "telephony/sip/line_tone.h"
#include "telephony/sip/sip_loop.h"

namespace telephony::sip {

SipProvider::SipProvider(std::vector<SipDevice> devices) : loop_(std::make_unique<Loop>(std::move(devices))) {}

SipProvider::~SipProvider() { loop_->Stop(); }

DWORD SipProvider::ServiceVersion() const { return TAPI_VERSION2_2; }

std::vector<LineDeviceInfo> SipProvider::Devices() const {
  std::vector<LineDeviceInfo> out;
  for (std::size_t i = 0; i < loop_->devices.size(); ++i) {
    const SipDevice& d = loop_->devices[i];
    LineDeviceInfo info;
    info.name = d.name;
    info.providerInfo = "SIP line";
    info.switchInfo = Describe(d);
    info.address = AorUser(d.aor).empty() ? d.aor : AorUser(d.aor);
    info.permanentLineId = 0x5100 + static_cast<DWORD>(i);
    // A voice line: the bench opens a device for automated voice when it
    // lists it, and plays and records only on such a line.
    info.mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
    // The address states the bench asks to hear of when it opens a line.
    info.addressStates =
        LINEADDRESSSTATE_OTHER | LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE | LINEADDRESSSTATE_NUMCALLS;
    info.lineStates = LINEDEVSTATE_RINGING | LINEDEVSTATE_CONNECTED | LINEDEVSTATE_DISCONNECTED |
                      LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE | LINEDEVSTATE_OPEN | LINEDEVSTATE_CLOSE;
    info.callerIdFlags =
        LINECALLPARTYID_BLOCKED | LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS | LINECALLPARTYID_UNAVAIL;
    info.generateToneModes = LineToneModes();
    // Digits go out as telephone events or tones and come in either way or
    // by INFO; the call's audio is listened to for every tone a line tells
    // apart.
    info.generateDigitModes = LINEDIGITMODE_DTMF;
    info.monitorDigitModes = LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND;
    info.monitorToneMaxEntries = static_cast<DWORD>(HeardTones().size());
    info.monitorMediaModes = LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM;
    // Call waiting: one call talks while the other waits or is held.
    info.maxActiveCalls = 1;
    info.maxOnHoldCalls = d.callWaiting ? 1 : 0;
    info.holdAndTransfer = true;
    info.waveOut = loop_->audio.WaveOut(i);
    info.waveIn = loop_->audio.WaveIn(i);
    out.push_back(info);
  }
  return out;
}

bool SipProvider::CallQuality(CallKey call, telephony::CallQuality& quality) const {
  return loop_->qualities.Get(call, quality);
}

std::uint64_t SipProvider::WaitCallQualityChange(std::uint64_t seen, int boundMs) const {
  return loop_->qualities.WaitChange(seen, boundMs);
}

void SipProvider::Start(LineEvents& events) { loop_->Start(events); }
void SipProvider::Stop() { loop_->Stop(); }

LONG SipProvider::Open(DWORD device, DWORD, DWORD) {
  std::lock_guard lock(loop_->mu);
  if (device >= loop_->devices.size()) return LINEERR_BADDEVICEID;
  // A line whose address could not be taken would never ring; say so now.
  return loop_->down[device].empty() ? 0 : LINEERR_RESOURCEUNAVAIL;
}

// The devices are fixed once the provider is made, so no lock is needed.
bool SipProvider::CanDial(DWORD device, const std::string& address) const {
  return device < loop_->devices.size() && !CallTarget(loop_->devices[device], address).empty();
}

LONG SipProvider::MakeCall(DWORD device, CallKey call, DWORD requestId, const OutgoingCall& request) {
  {
    std::lock_guard lock(loop_->mu);
    if (device >= loop_->devices.size()) return LINEERR_BADDEVICEID;
    if (!loop_->down[device].empty()) return LINEERR_RESOURCEUNAVAIL;
  }
  // A SIP line has no dial tone to wait at: a call without an address (or
  // with one no SIP address can be made of) has nobody to invite.
  if (CallTarget(loop_->devices[device], request.address).empty()) return LINEERR_INVALADDRESS;
  Loop::Command command{Loop::Command::Kind::MakeCall, call, requestId};
  command.device = device;
  command.outgoing = request;
  return loop_->Queue(command);
}

LONG SipProvider::Answer(CallKey call, DWORD requestId) {
  return loop_->Queue({Loop::Command::Kind::Answer, call, requestId});
}

LONG SipProvider::Drop(CallKey call, DWORD requestId) {
  return loop_->Queue({Loop::Command::Kind::Drop, call, requestId});
}

LONG SipProvider::GenerateTone(CallKey call, DWORD toneMode, DWORD durationMs) {
  Loop::Command command{Loop::Command::Kind::Tone, call};
  command.toneMode = toneMode;
  command.durationMs = durationMs;
  return loop_->Queue(command);
}

LONG SipProvider::GenerateDigits(CallKey call, const std::string& digits, DWORD durationMs) {
  Loop::Command command{Loop::Command::Kind::Digits, call};
  command.digits = digits;
  command.durationMs = durationMs;
  return loop_->Queue(command);
}

LONG SipProvider::Hold(CallKey call, DWORD requestId) {
  return loop_->Queue({Loop::Command::Kind::Hold, call, requestId});
}

LONG SipProvider::Unhold(CallKey call, DWORD requestId) {
  return loop_->Queue({Loop::Command::Kind::Unhold, call, requestId});
}

LONG SipProvider::BlindTransfer(CallKey call, DWORD requestId, const std::string& address) {
  Loop::Command command{Loop::Command::Kind::Transfer, call, requestId};
  command.outgoing.address = address;
  return loop_->Queue(command);
}

LONG SipProvider::CheckGetID(DWORD, const std::string&) { return 0; }

LONG SipProvider::RequestMakeCall(const std::string&, const std::string&, const std::string&, const std::string&) {
  return TAPIERR_NOREQUESTRECIPIENT;
}

std::uint16_t SipProvider::LocalPort(DWORD device) const {
  std::lock_guard lock(loop_->mu);
  return device < loop_->ports.size() ? loop_->ports[device] : 0;
}

std::string SipProvider::DownReason(DWORD device) const {
  std::lock_guard lock(loop_->mu);
  return device < loop_->down.size() ? loop_->down[device] : "no such device";
}

}  // namespace telephony::sip
