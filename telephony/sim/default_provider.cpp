// The provider the line service starts with when nobody installed one: the
// simulated lines of the device file, or the embedded default when the file
// is missing or unusable (the reason is kept for the bench to show).
#include "telephony/service_control.h"
#include "telephony/sim/config.h"
#include "telephony/sim/sim_provider.h"

namespace telephony {

std::unique_ptr<LineProvider> CreateDefaultProvider() {
  try {
    return std::make_unique<sim::SimProvider>(sim::LoadConfigFile(sim::DeviceFilePath()));
  } catch (const sim::DeviceFileError& error) {
    return std::make_unique<sim::SimProvider>(sim::DefaultConfig(), error.what());
  }
}

}  // namespace telephony
