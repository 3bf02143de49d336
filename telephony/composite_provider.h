// Several providers as one: the devices of the first come first, then those
// of the next, so the simulated lines keep their numbers when SIP lines are
// added after them. Calls are routed to the provider that reported or
// placed them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "telephony/line_provider.h"

namespace telephony {

class CompositeProvider : public LineProvider {
 public:
  explicit CompositeProvider(std::vector<std::unique_ptr<LineProvider>> parts);
  ~CompositeProvider() override;

  DWORD ServiceVersion() const override;
  std::vector<LineDeviceInfo> Devices() const override;
  void Start(LineEvents& events) override;
  void Stop() override;
  LONG Open(DWORD device, DWORD privileges, DWORD mediaModes) override;
  bool CanDial(DWORD device, const std::string& address) const override;
  LONG MakeCall(DWORD device, CallKey call, DWORD requestId, const OutgoingCall& request) override;
  LONG Answer(CallKey call, DWORD requestId) override;
  LONG Drop(CallKey call, DWORD requestId) override;
  LONG GenerateTone(CallKey call, DWORD toneMode, DWORD durationMs) override;
  LONG GenerateDigits(CallKey call, const std::string& digits, DWORD durationMs) override;
  // Asks every part: the call's owner is forgotten once it is idle, and its
  // figures are still wanted then. Keys are unique across the parts.
  bool CallQuality(CallKey call, telephony::CallQuality& quality) const override;
  LONG Hold(CallKey call, DWORD requestId) override;
  LONG Unhold(CallKey call, DWORD requestId) override;
  LONG BlindTransfer(CallKey call, DWORD requestId, const std::string& address) override;
  LONG CheckGetID(DWORD device, const std::string& deviceClass) override;
  LONG RequestMakeCall(const std::string& address, const std::string& appName, const std::string& calledParty,
                       const std::string& comment) override;

  LineProvider& Part(std::size_t index) { return *parts_[index]; }
  // Calls whose owner is remembered: those not yet idle.
  std::size_t CallsKnown();

 private:
  class Renumbered;  // a part's reports with its device numbers moved up

  // The part owning a device and the device's number inside it; null part
  // for a device nobody has.
  std::pair<LineProvider*, DWORD> Locate(DWORD device) const;
  LineProvider* Owner(CallKey call);
  void Own(CallKey call, LineProvider* part);
  void Forget(CallKey call);

  std::vector<std::unique_ptr<LineProvider>> parts_;
  std::vector<DWORD> firsts_;  // each part's first device number
  std::vector<std::unique_ptr<Renumbered>> sinks_;

  std::mutex mu_;
  std::map<CallKey, LineProvider*> owners_;
};

}  // namespace telephony
