// The debug trace and the names of telephony result codes.
#include <cstdio>

#include "component/mkTAPI.h"
#include "platform/os/kernel.h"
#include "platform/ui/ui.h"

// Indexed by a line error's number past the error bit. Entry zero is empty, each assigned number
// holds its constant's name, and each gap in the list holds a placeholder text.
const char* const LineErrorNames[kLineErrorNameCount] = {"",
#define LINE_ERROR_NAME(name, n) #name,
#define LINE_ERROR_GAP_NAME(n) "LINEERR Unused constant, ERROR!!",
                                                         TAPI_LINE_ERROR_LIST(LINE_ERROR_NAME, LINE_ERROR_GAP_NAME)
#undef LINE_ERROR_NAME
#undef LINE_ERROR_GAP_NAME
};

char* LineErrorToText(long lErrorCode, char* pErrorText) {
  if (!pErrorText) return nullptr;
  // The code is a 32-bit result, whatever the width of long here.
  const unsigned long code = static_cast<unsigned long>(lErrorCode) & 0xFFFFFFFFul;
  // The longest text with its terminator is 56 bytes; callers guarantee that much.
  constexpr std::size_t kRoom = 56;
  // Phone errors are tested first because they carry the line-error bit too. For example,
  // 0x80000005 falls through to the table at index 5.
  if ((code & 0x90000000ul) == 0x90000000ul) {
    std::snprintf(pErrorText, kRoom, "PHONEERR_ error codes not translated.  Code: 0x%lx", code);
  } else if (code & 0x80000000ul) {
    const unsigned long index = code & 0x0FFFFFFFul;
    if (index <= kLastLineErrorNumber) {
      std::snprintf(pErrorText, kRoom, "%s", LineErrorNames[index]);
    } else {
      std::snprintf(pErrorText, kRoom, "Unknown LINEERR_ code: 0x%lx", code);
    }
  } else {
    std::snprintf(pErrorText, kRoom, "Unknown error code: 0x%lx", code);
  }
  return pErrorText;
}

AnsiString TmkTAPI::GetTapiError(long& lErrorCode) {
  char buffer[4096] = {};
  return AnsiString(LineErrorToText(lErrorCode, buffer));
}

void TmkTAPI::TapiCheck(int iResult) {
  const unsigned code = static_cast<unsigned>(iResult);
  AnsiString text;
  if (iResult < 0) {
    // Only a code above the bare error bit whose number the table assigns gets a name; any other
    // negative code is reported by its value.
    const bool named = code > 0x80000000u && IsAssignedLineErrorNumber(code - 0x80000000u);
    text = named ? AnsiString("TAPI Line: ") + LineErrorNames[code & 0xFFu] : "Unknown Error - " + IntToStr(iResult);
  }
  // A non-negative result leaves this empty, so the field holds only the latest check's text.
  FLastTapiCheck = text;
  // The text would otherwise go nowhere; the trace is where a tester looks.
  if (!text.empty()) LogDebug(text);
}

void TmkTAPI::LogRetryPause(int) { Sleep(50); }

void TmkTAPI::LogDebug(AnsiString asMessage) {
  if (FDebugLogFile.empty()) return;
  try {
    for (int attempt = 1; attempt <= 5; ++attempt) {
      // The file is opened for each message and closed again, so it is not held between writes. A
      // failed open is retried up to five times with a pause before giving up.
      std::FILE* file = std::fopen(FDebugLogFile.c_str(), FileExists(FDebugLogFile) ? "a" : "w");
      if (file) {
        const AnsiString line = asMessage + " - " + FormatDateTime("yyyy/mm/dd hh:nn:ss", Now()) + "\r\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fflush(file);
        std::fclose(file);
        return;
      }
      LogRetryPause(attempt);
    }
    throw Exception("Max log attempts exceeded for msg: " + asMessage);
  } catch (const Exception& e) {
    MessageBox(0, ("Probem Detected in [TmkTAPI::LogDebug], msg: " + e.Message).c_str(), "ERROR", MB_OK);
  }
}
