// The provider the line service starts with when nobody installed one: the
// simulated lines of the device file, or the embedded default when the file
// is missing or unusable (the reason is kept for the bench to show). SIP
// accounts in the same file become line devices after the simulated ones.
#include "telephony/composite_provider.h"
#include "telephony/service_control.h"
#include "telephony/sim/config.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/sip/sip_provider.h"

namespace telephony {

std::unique_ptr<LineProvider> CreateDefaultProvider() {
  const std::string path = sim::DeviceFilePath();
  std::unique_ptr<sim::SimProvider> simulated;
  try {
    simulated = std::make_unique<sim::SimProvider>(sim::LoadConfigFile(path));
  } catch (const sim::DeviceFileError& error) {
    return std::make_unique<sim::SimProvider>(sim::DefaultConfig(), error.what());
  }
  std::vector<sip::SipDevice> accounts;
  try {
    accounts = sip::LoadSipDevices(path);
  } catch (const sim::DeviceFileError& error) {
    return std::make_unique<sim::SimProvider>(sim::DefaultConfig(), error.what());
  }
  if (accounts.empty()) return simulated;
  std::vector<std::unique_ptr<LineProvider>> parts;
  parts.push_back(std::move(simulated));
  parts.push_back(std::make_unique<sip::SipProvider>(std::move(accounts)));
  return std::make_unique<CompositeProvider>(std::move(parts));
}

}  // namespace telephony
