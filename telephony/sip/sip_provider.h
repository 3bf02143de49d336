// Line devices that are SIP accounts. The SIP stack runs on a thread of its
// own; the service's calls only queue work for it and wake it, and every
// report to the service leaves from that thread with no lock of ours held.
//
// The line model over SIP: an INVITE is an offered call (180 Ringing goes
// back at once) that rings the line every ringIntervalMs; answering sends
// 200 OK and connects; dropping an offered call refuses it with 486 Busy
// Here, dropping a connected one sends BYE; a BYE or CANCEL from the far end
// reports DISCONNECTED (normal) and then IDLE. An INVITE to another user is
// refused with 404, one with no common codec with 488, a second call while
// the line is busy with 486 (offered beside the first with call waiting). A placed call is an INVITE whose answers
// become its states (README.md has the table); with a registrar the line registers and reports INSERVICE/OUTOFSERVICE
// as the registrar sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "telephony/line_provider.h"
#include "telephony/sip/sip_config.h"

namespace telephony::sip {

class SipProvider : public LineProvider {
 public:
  explicit SipProvider(std::vector<SipDevice> devices);
  ~SipProvider() override;

  DWORD ServiceVersion() const override;
  std::vector<LineDeviceInfo> Devices() const override;
  void Start(LineEvents& events) override;
  void Stop() override;
  LONG Open(DWORD device, DWORD privileges, DWORD mediaModes) override;
  // A SIP URI, user@host[:port] (a bracketed IPv6 host included) or a
  // number for the account's own host; see CallTarget.
  bool CanDial(DWORD device, const std::string& address) const override;
  LONG MakeCall(DWORD device, CallKey call, DWORD requestId, const OutgoingCall& request) override;
  LONG Answer(CallKey call, DWORD requestId) override;
  LONG Drop(CallKey call, DWORD requestId) override;
  LONG GenerateTone(CallKey call, DWORD toneMode, DWORD durationMs) override;
  // As telephone events or tones, as the account's dtmf setting and the far
  // end's answer say.
  LONG GenerateDigits(CallKey call, const std::string& digits, DWORD durationMs) override;
  // By re-INVITE (sendonly, or inactive when the far end holds us too).
  LONG Hold(CallKey call, DWORD requestId) override;
  LONG Unhold(CallKey call, DWORD requestId) override;
  // A REFER in the call's dialog; the call ends once the far end reports
  // that the new call connected.
  LONG BlindTransfer(CallKey call, DWORD requestId, const std::string& address) override;
  // From the call's RTCP and RTP, once its media has started.
  bool CallQuality(CallKey call, telephony::CallQuality& quality) const override;
  LONG CheckGetID(DWORD device, const std::string& deviceClass) override;
  LONG RequestMakeCall(const std::string& address, const std::string& appName, const std::string& calledParty,
                       const std::string& comment) override;

  // The port a device listens on once started (the one the system chose for
  // a local_port of 0), or 0 when it could not listen.
  std::uint16_t LocalPort(DWORD device) const;
  // Why a device does not listen; empty while it does.
  std::string DownReason(DWORD device) const;
  // Waits for the calls' figures to change after `seen`, at most boundMs;
  // the count of changes now (CallQualityBoard::WaitChange).
  std::uint64_t WaitCallQualityChange(std::uint64_t seen, int boundMs) const;

  struct Loop;  // the stack's side, in sip_loop.cpp

 private:
  std::unique_ptr<Loop> loop_;
};

}  // namespace telephony::sip
