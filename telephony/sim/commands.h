// The control commands of the simulated lines, as telmora-line sends them
// over the control socket: "ring", "hangup", "say", "heard", "status".
#pragma once

#include <string>
#include <vector>

#include "telephony/sim/command_refused.h"

namespace telephony::sim {

// args[0] is the command, the rest its options. Returns what to show the
// person; throws CommandRefused with the reason instead.
std::string RunCommand(const std::vector<std::string>& args);
const char* CommandUsage();

}  // namespace telephony::sim
