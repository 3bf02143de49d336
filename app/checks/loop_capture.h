// Playing into a call while recording it, sample for sample at the same
// time, so what an echoing far end sends back can be lined up with what
// was sent: the round trip shows as where the sound starts in the capture.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "telephony/tapi.h"

namespace checks {

struct LoopCaptureOptions {
  // Recorded after the last sample was played, for the echo to come back.
  int tailMs = 1500;
  // Run while the capture waits, at least every 50 ms and whenever the
  // thread's queue holds a message: the main thread serves its queue here,
  // as the waits of Play and Record do. The capture's own device messages
  // arrive through that queue, so the default drains it.
  std::function<void()> serve;
};

struct LoopCaptureResult {
  std::vector<std::int16_t> recorded;  // from the moment playing started
  // Empty when the capture ran its whole length; otherwise why it ended
  // early (the call went, a device refused), with what it had by then.
  std::string error;
};

// Plays `samples` (8 kHz, 16-bit, mono) into `line`'s "wave/out" device
// while recording its "wave/in" device, for the samples' length and the
// tail. Returns when that is recorded, when `call` is no longer connected,
// or when the line's audio has stalled for longer than the capture should
// take; never later than a few seconds after the capture's length.
LoopCaptureResult LoopCapture(HLINE line, HCALL call, std::span<const std::int16_t> samples,
                              const LoopCaptureOptions& options = {});

}  // namespace checks
