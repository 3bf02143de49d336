#include "telephony/device_file.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/store/paths.h"
#include "telephony/device_file_reader.h"

namespace telephony {

std::string DeviceFilePath() { return platform::UserDataDir() + "/devices.toml"; }

std::optional<std::string> ReadDeviceFile(const std::string& path) {
  // A FIFO or a device there would hold the bench's start for good.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw DeviceFileError(path + ": not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

toml::table ParseDeviceFile(const std::string& text, const DeviceFileReader& reader) {
  toml::table root;
  try {
    root = toml::parse(text, reader.Source());
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    message << reader.Source() << ':' << error.source().begin.line << ": " << error.description();
    throw DeviceFileError(message.str());
  }
  // The top-level tables of every provider: the simulated lines' [service]
  // and [[device]], the SIP accounts' [[sip]]. A provider of another kind
  // adds its own here.
  reader.CheckKeys(root, "", {"service", "device", "sip"});
  return root;
}

}  // namespace telephony
