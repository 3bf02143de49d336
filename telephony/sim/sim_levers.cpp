/*
 * Stores per-device test levers under the provider's lock: a nonzero code is set for its device
 * and op pair and zero erases it, while timings for a device outside the table are ignored.
 */
#include "telephony/sim/sim_provider.h"

namespace telephony::sim {

void SimProvider::SetRefusal(DWORD device, Op op, LONG code) {
  std::lock_guard lock(mu_);
  if (code) {
    refusals_[{device, op}] = code;
  } else {
    refusals_.erase({device, op});
  }
}

void SimProvider::SetReplyResult(DWORD device, Op op, LONG code) {
  std::lock_guard lock(mu_);
  if (code) {
    replies_[{device, op}] = code;
  } else {
    replies_.erase({device, op});
  }
}

void SimProvider::SetTimings(DWORD device, const Timings& timings) {
  std::lock_guard lock(mu_);
  if (device < timings_.size()) timings_[device] = timings;
}

}  // namespace telephony::sim
