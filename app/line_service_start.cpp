#include "app/line_service_start.h"

#include "platform/ui/ui.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

void StartLineService() {
  telephony::EnsureServiceStarted();
  const std::string error = telephony::sim::Control::ConfigError();
  if (!error.empty()) {
    const std::string text = "The device file could not be used; the built-in devices run instead.\n" + error;
    MessageBox(0, text.c_str(), "Telmora", MB_OK | MB_ICONWARNING);
  }
}
