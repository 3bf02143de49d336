/*
 * Claims the bench's folder for the rest of the process, then starts the line service; each
 * problem is reported in a message box.
 */
#include "app/line_service_start.h"

#include <optional>

#include "platform/store/bench_lock.h"
#include "platform/ui/ui.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

bool ClaimBenchFolder() {
  // The static keeps the claim until the process ends; a refused claim leaves it empty, so a later
  // call tries again.
  static std::optional<platform::BenchLock> claim;
  if (claim) return true;
  try {
    claim.emplace();
    return true;
  } catch (const platform::Error& refused) {
    MessageBox(0, refused.what(), "Telmora", MB_OK | MB_ICONERROR);
    return false;
  }
}

void StartLineService() {
  telephony::EnsureServiceStarted();
  const std::string error = telephony::sim::Control::ConfigError();
  if (!error.empty()) {
    const std::string text = "The device file could not be used; the built-in devices run instead.\n" + error;
    MessageBox(0, text.c_str(), "Telmora", MB_OK | MB_ICONWARNING);
  }
}
