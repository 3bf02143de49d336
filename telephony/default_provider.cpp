// The provider the line service starts with when nobody installed one: the
// simulated lines of the device file, or the embedded default when the file
// is missing or unusable (the reason is kept for the bench to show). SIP
// accounts in the same file become line devices after the simulated ones.
// The file is read once and each provider reads its own tables of it, so
// both see the same file even if it changes meanwhile.
#include "telephony/composite_provider.h"
#include "telephony/device_file.h"
#include "telephony/device_file_reader.h"
#include "telephony/service_control.h"
#include "telephony/sim/config_tables.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/sip/sip_provider.h"
#include "telephony/sip/sip_tables.h"

namespace telephony {

std::unique_ptr<LineProvider> CreateDefaultProvider() {
  const std::string path = DeviceFilePath();
  sim::Config simulated;
  std::vector<sip::SipDevice> accounts;
  try {
    const std::optional<std::string> text = ReadDeviceFile(path);
    if (!text) return std::make_unique<sim::SimProvider>(sim::DefaultConfig());
    const DeviceFileReader file(path);
    const toml::table root = ParseDeviceFile(*text, file);
    simulated = sim::ReadConfig(file, root);
    accounts = sip::ReadSipDevices(file, root);
  } catch (const DeviceFileError& error) {
    return std::make_unique<sim::SimProvider>(sim::DefaultConfig(), error.what());
  }
  auto lines = std::make_unique<sim::SimProvider>(std::move(simulated));
  if (accounts.empty()) return lines;
  std::vector<std::unique_ptr<LineProvider>> parts;
  parts.push_back(std::move(lines));
  parts.push_back(std::make_unique<sip::SipProvider>(std::move(accounts)));
  return std::make_unique<CompositeProvider>(std::move(parts));
}

}  // namespace telephony
