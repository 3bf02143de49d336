/*
 * Presents several line providers as one by giving each part a contiguous block of device numbers,
 * in the order the parts were given, and routing each call request to the part that owns the call.
 * Device requests go through Locate, which subtracts the part's first number. Call requests go
 * through owners_, which is filled when a part reports an arriving call through its Renumbered
 * sink or accepts a MakeCall, and which is emptied as calls go idle and on Stop. Each part reports
 * through its own Renumbered, which adds the part's first number to device numbers on the way to
 * the service; owners_ is guarded by mu_.
 */
#include "telephony/composite_provider.h"

namespace telephony {

// Call keys pass through unchanged: every part draws them from the one service through NewCallKey.
class CompositeProvider::Renumbered : public LineEvents {
 public:
  Renumbered(CompositeProvider& owner, LineProvider& part, DWORD first, LineEvents& service)
      : owner_(owner), part_(part), first_(first), service_(service) {}

  CallKey NewCallKey() override { return service_.NewCallKey(); }
  void CallArrived(CallKey call, DWORD device, const CallDetails& details) override {
    // The owner is recorded before the service hears of the call, so a request the service makes
    // while handling the arrival already finds the part.
    owner_.Own(call, &part_);
    service_.CallArrived(call, device + first_, details);
  }
  // An idle call takes no more requests (the service refuses them), so
  // its owner need not be remembered: a bench left running for days under
  // load would otherwise keep one entry per call it ever saw.
  void CallState(CallKey call, DWORD state, DWORD mode) override {
    service_.CallState(call, state, mode);
    // Forget runs after forwarding, so requests the service makes while handling the idle state
    // still reach the part.
    if (state == LINECALLSTATE_IDLE) owner_.Forget(call);
  }
  void CallInfo(CallKey call, DWORD infoStates, const CallDetails& details) override {
    service_.CallInfo(call, infoStates, details);
  }
  void CallDigit(CallKey call, char digit, bool ended, DigitSource source) override {
    service_.CallDigit(call, digit, ended, source);
  }
  void CallTone(CallKey call, HeardTone tone) override { service_.CallTone(call, tone); }
  void CallEarlyMedia(CallKey call) override { service_.CallEarlyMedia(call); }
  void CallMessage(CallKey call, DWORD message, DWORD p1, DWORD p2, DWORD p3) override {
    service_.CallMessage(call, message, p1, p2, p3);
  }
  void LineDeviceState(DWORD device, DWORD state, DWORD p2, DWORD p3) override {
    service_.LineDeviceState(device + first_, state, p2, p3);
  }
  void RequestDone(DWORD requestId, LONG result) override { service_.RequestDone(requestId, result); }

 private:
  CompositeProvider& owner_;
  LineProvider& part_;
  DWORD first_;
  LineEvents& service_;
};

// Numbers are fixed here from each part's Devices() and never recomputed. For example, parts of 3,
// 0 and 2 devices start at 0, 3 and 3, so a part's device count must not change afterwards.
CompositeProvider::CompositeProvider(std::vector<std::unique_ptr<LineProvider>> parts) : parts_(std::move(parts)) {
  DWORD next = 0;
  for (const auto& part : parts_) {
    firsts_.push_back(next);
    next += static_cast<DWORD>(part->Devices().size());
  }
}

CompositeProvider::~CompositeProvider() { Stop(); }

DWORD CompositeProvider::ServiceVersion() const {
  // With no parts it reports TAPI 2.2; otherwise the first part's version stands for all.
  return parts_.empty() ? TAPI_VERSION2_2 : parts_[0]->ServiceVersion();
}

std::vector<LineDeviceInfo> CompositeProvider::Devices() const {
  std::vector<LineDeviceInfo> all;
  for (const auto& part : parts_)
    for (auto& info : part->Devices()) all.push_back(std::move(info));
  return all;
}

void CompositeProvider::Start(LineEvents& events) {
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    // Each sink lives in sinks_ for as long as its part may report into it.
    sinks_.push_back(std::make_unique<Renumbered>(*this, *parts_[i], firsts_[i], events));
    parts_[i]->Start(*sinks_.back());
  }
}

void CompositeProvider::Stop() {
  // Parts stop before their sinks are destroyed, so no part reports into a freed sink.
  for (const auto& part : parts_) part->Stop();
  sinks_.clear();
  std::lock_guard lock(mu_);
  owners_.clear();
}

std::pair<LineProvider*, DWORD> CompositeProvider::Locate(DWORD device) const {
  // Scans from the last part, so the first match is the part whose block holds the device, and an
  // empty part is passed over because the next part shares its first number. With firsts 0, 3 and
  // 3, device 4 gives the third part with inner number 1.
  for (std::size_t i = parts_.size(); i-- > 0;)
    if (device >= firsts_[i]) return {parts_[i].get(), device - firsts_[i]};
  return {nullptr, 0};
}

LineProvider* CompositeProvider::Owner(CallKey call) {
  std::lock_guard lock(mu_);
  const auto it = owners_.find(call);
  return it == owners_.end() ? nullptr : it->second;
}

void CompositeProvider::Own(CallKey call, LineProvider* part) {
  std::lock_guard lock(mu_);
  owners_[call] = part;
}

void CompositeProvider::Forget(CallKey call) {
  std::lock_guard lock(mu_);
  owners_.erase(call);
}

std::size_t CompositeProvider::CallsKnown() {
  std::lock_guard lock(mu_);
  return owners_.size();
}

LONG CompositeProvider::Open(DWORD device, DWORD privileges, DWORD mediaModes) {
  const auto [part, inner] = Locate(device);
  return part ? part->Open(inner, privileges, mediaModes) : LINEERR_BADDEVICEID;
}

bool CompositeProvider::CanDial(DWORD device, const std::string& address) const {
  const auto [part, inner] = Locate(device);
  return part && part->CanDial(inner, address);
}

LONG CompositeProvider::MakeCall(DWORD device, CallKey call, DWORD requestId, const OutgoingCall& request) {
  const auto [part, inner] = Locate(device);
  if (!part) return LINEERR_BADDEVICEID;
  const LONG result = part->MakeCall(inner, call, requestId, request);
  // Only a call the part accepted gets an owner; a failed MakeCall leaves nothing to forget.
  if (result == 0) Own(call, part);
  return result;
}

LONG CompositeProvider::Answer(CallKey call, DWORD requestId) {
  // A call never reported, already idle, or known only before Stop has no owner and is refused.
  LineProvider* part = Owner(call);
  return part ? part->Answer(call, requestId) : LINEERR_INVALCALLHANDLE;
}

LONG CompositeProvider::Drop(CallKey call, DWORD requestId) {
  LineProvider* part = Owner(call);
  return part ? part->Drop(call, requestId) : LINEERR_INVALCALLHANDLE;
}

LONG CompositeProvider::GenerateTone(CallKey call, DWORD toneMode, DWORD durationMs) {
  LineProvider* part = Owner(call);
  return part ? part->GenerateTone(call, toneMode, durationMs) : LINEERR_INVALCALLHANDLE;
}

bool CompositeProvider::CallQuality(CallKey call, telephony::CallQuality& quality) const {
  for (const auto& part : parts_)
    if (part->CallQuality(call, quality)) return true;
  return false;
}

LONG CompositeProvider::GenerateDigits(CallKey call, const std::string& digits, DWORD durationMs) {
  LineProvider* part = Owner(call);
  return part ? part->GenerateDigits(call, digits, durationMs) : LINEERR_INVALCALLHANDLE;
}

LONG CompositeProvider::Hold(CallKey call, DWORD requestId) {
  LineProvider* part = Owner(call);
  return part ? part->Hold(call, requestId) : LINEERR_INVALCALLHANDLE;
}

LONG CompositeProvider::Unhold(CallKey call, DWORD requestId) {
  LineProvider* part = Owner(call);
  return part ? part->Unhold(call, requestId) : LINEERR_INVALCALLHANDLE;
}

LONG CompositeProvider::BlindTransfer(CallKey call, DWORD requestId, const std::string& address) {
  LineProvider* part = Owner(call);
  return part ? part->BlindTransfer(call, requestId, address) : LINEERR_INVALCALLHANDLE;
}

LONG CompositeProvider::CheckGetID(DWORD device, const std::string& deviceClass) {
  const auto [part, inner] = Locate(device);
  return part ? part->CheckGetID(inner, deviceClass) : LINEERR_BADDEVICEID;
}

LONG CompositeProvider::RequestMakeCall(const std::string& address, const std::string& appName,
                                        const std::string& calledParty, const std::string& comment) {
  // Requests tied to no device go to the first part alone.
  return parts_.empty() ? TAPIERR_NOREQUESTRECIPIENT
                        : parts_[0]->RequestMakeCall(address, appName, calledParty, comment);
}

}  // namespace telephony
