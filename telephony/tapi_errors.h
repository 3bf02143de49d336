// Result codes of the line functions. 0 is success, a positive value is the
// id of an asynchronous request (its outcome arrives as LINE_REPLY), and a
// negative value is one of these codes: 0x80000000 + n, numbered as the API
// numbers them (n = 4 and n = 49 are unassigned).
#pragma once

#include <algorithm>
#include <iterator>

#include "platform/os/windef.h"
#include "telephony/tapi_error_list.h"

#define TAPI_DECLARE_LINE_ERROR(name, n) constexpr LONG name = static_cast<LONG>(0x80000000u + (n));
#define TAPI_SKIP_LINE_ERROR_GAP(n)
TAPI_LINE_ERROR_LIST(TAPI_DECLARE_LINE_ERROR, TAPI_SKIP_LINE_ERROR_GAP)
#undef TAPI_DECLARE_LINE_ERROR
#undef TAPI_SKIP_LINE_ERROR_GAP

// The highest number in use; a table indexed by n needs one entry more.
#define TAPI_LINE_ERROR_NUMBER(name, n) (n),
#define TAPI_LINE_ERROR_GAP_NUMBER(n) (n),
constexpr DWORD kLastLineErrorNumber =
    std::max({TAPI_LINE_ERROR_LIST(TAPI_LINE_ERROR_NUMBER, TAPI_LINE_ERROR_GAP_NUMBER)});

// Whether 0x80000000 + n names a code, rather than lying in a gap or beyond
// the last code.
constexpr bool IsAssignedLineErrorNumber(DWORD n) {
#define TAPI_LINE_ERROR_GAP_CASE(gap) case gap:
#define TAPI_LINE_ERROR_NO_CASE(name, number)
  switch (n) {
    case 0:
      TAPI_LINE_ERROR_LIST(TAPI_LINE_ERROR_NO_CASE, TAPI_LINE_ERROR_GAP_CASE)
      return false;
    default:
      return n <= kLastLineErrorNumber;
  }
#undef TAPI_LINE_ERROR_GAP_CASE
#undef TAPI_LINE_ERROR_NO_CASE
}

// Tables indexed by n are built by expanding the list in order, so its
// numbers must run 1, 2, 3 ... without a hole.
constexpr bool LineErrorListIsDense() {
  constexpr DWORD numbers[] = {TAPI_LINE_ERROR_LIST(TAPI_LINE_ERROR_NUMBER, TAPI_LINE_ERROR_GAP_NUMBER)};
  for (DWORD i = 0; i < std::size(numbers); ++i) {
    if (numbers[i] != i + 1) return false;
  }
  return true;
}
static_assert(LineErrorListIsDense());
#undef TAPI_LINE_ERROR_NUMBER
#undef TAPI_LINE_ERROR_GAP_NUMBER

// Results of the assisted call request (tapiRequestMakeCall).
constexpr LONG TAPIERR_CONNECTED = 0;
constexpr LONG TAPIERR_DROPPED = -1;
constexpr LONG TAPIERR_NOREQUESTRECIPIENT = -2;
constexpr LONG TAPIERR_REQUESTQUEUEFULL = -3;
constexpr LONG TAPIERR_INVALDESTADDRESS = -4;
constexpr LONG TAPIERR_INVALPOINTER = -18;
