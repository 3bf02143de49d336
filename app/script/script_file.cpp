/*
 * Opens the script file named by --script into the caller's stream and returns "" on success, or
 * else why it could not.
 */
#include "app/script/script_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

std::string OpenScriptFile(const std::string& path, std::ifstream& file) {
  if (path.empty()) return "--script needs the name of a file";
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "cannot run the script " + path + ": it is a folder";
  // Cleared so that an open which fails without setting errno reports "it cannot be read" and not
  // an earlier error.
  errno = 0;
  file.open(path);
  if (!file) {
    const int why = errno;
    return "cannot run the script " + path + ": " + (why ? std::strerror(why) : "it cannot be read");
  }
  return "";
}
