#pragma once

#include "platform/error.h"

namespace telephony::sim {

// A command to the simulated lines that was understood and turned down, or
// not understood; the text says why, for the person who gave it.
class CommandRefused : public platform::Error {
 public:
  using platform::Error::Error;
};

}  // namespace telephony::sim
