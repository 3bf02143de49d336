/*
 * Keeps one error code per thread, so a failure on one thread never overwrites what another thread
 * reads. Also maps a fixed set of codes to the platform's message text, with a numbered fallback
 * for every other code.
 */
#include "platform/os/last_error.h"

#include <string>

namespace {
// Each thread starts at NO_ERROR and keeps its own copy until one of its calls sets a code.
thread_local DWORD lastError = NO_ERROR;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }

namespace platform {

std::string SystemErrorText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough memory resources are available to process this command.";
    case ERROR_GEN_FAILURE:
      return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk.";
    case ERROR_FILENAME_EXCED_RANGE:
      return "The filename or extension is too long.";
    default:
      // Any code without a case falls through here; for example, ERROR_DISCARDED (157) reads
      // "System error 157.".
      return "System error " + std::to_string(code) + ".";
  }
}

}  // namespace platform
