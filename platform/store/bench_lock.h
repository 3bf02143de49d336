// One bench per folder: two benches on the same TELMORA_HOME would take
// each other's control socket and save over each other's settings. The
// running bench holds a lock on UserRunDir()/bench.lock, which holds its
// pid, for as long as it runs; the system releases it however the bench
// ends, so a killed bench never leaves a stale claim.
#pragma once

#include <string>

#include "platform/error.h"

namespace platform {

class BenchLock {
 public:
  // Claims UserDataDir() for this process. Throws platform::Error with the
  // text for the person: the folder is not safe to use (see
  // UnsafeFolderReason), or another bench holds it, named by its pid.
  BenchLock();
  ~BenchLock();
  BenchLock(const BenchLock&) = delete;
  BenchLock& operator=(const BenchLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace platform
