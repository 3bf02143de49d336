// The SIP lines' part of a parsed device file.
#pragma once

#include <vector>

#include <toml++/toml.h>

#include "telephony/device_file_reader.h"
#include "telephony/sip/sip_config.h"

namespace telephony::sip {

// Reads the [[sip]] tables of root (none: an empty list); throws
// DeviceFileError for anything it does not understand.
std::vector<SipDevice> ReadSipDevices(const DeviceFileReader& file, const toml::table& root);

}  // namespace telephony::sip
