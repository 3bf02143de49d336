#include "platform/os/last_error.h"

namespace {
thread_local DWORD lastError = NO_ERROR;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }
