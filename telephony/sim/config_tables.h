// The simulated lines' part of a parsed device file.
#pragma once

#include <toml++/toml.h>

#include "telephony/device_file_reader.h"
#include "telephony/sim/config.h"

namespace telephony::sim {

// Reads the [service] and [[device]] tables of root; throws DeviceFileError
// for anything it does not understand.
Config ReadConfig(const DeviceFileReader& file, const toml::table& root);

}  // namespace telephony::sim
