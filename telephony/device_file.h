// The device file: one file (devices.toml) describing the line devices of
// every provider. It is read once when the line service starts; each
// provider reads its own tables of it. The format is documented in
// telephony/sim/README.md and telephony/sip/README.md.
#pragma once

#include <optional>
#include <string>

#include "telephony/device_file_error.h"

namespace telephony {

// Where the line service looks for the file: platform::UserDataDir() +
// "/devices.toml".
std::string DeviceFilePath();

// The text of the file at path; nullopt when there is none to read. Throws
// DeviceFileError when the path names something other than a regular file.
std::optional<std::string> ReadDeviceFile(const std::string& path);

}  // namespace telephony
