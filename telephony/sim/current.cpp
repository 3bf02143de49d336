/*
 * Keeps one process-wide pointer to the running provider behind a single mutex; WithCurrent runs
 * its callback while holding it, so ClearCurrent waits for that callback and the pointer stays
 * valid during it.
 */
#include "telephony/sim/current.h"

#include <mutex>

#include "platform/store/paths.h"

namespace telephony::sim {
namespace {

// Allocated and never deleted, so the mutex is never destroyed and still works for callers during
// static destruction.
std::mutex& Mutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}

SimProvider* current = nullptr;

}  // namespace

void SetCurrent(SimProvider* provider) {
  std::lock_guard lock(Mutex());
  current = provider;
}

void ClearCurrent(SimProvider* provider) {
  std::lock_guard lock(Mutex());
  if (current == provider) current = nullptr;
}

// The mutex is held while use runs and is not recursive, so use must not call SetCurrent,
// ClearCurrent or WithCurrent.
void WithCurrent(const std::function<void(SimProvider*)>& use) {
  std::lock_guard lock(Mutex());
  use(current);
}

std::string ControlSocketPath() { return platform::UserRunDir() + "/line.sock"; }

}  // namespace telephony::sim
