// The line event dispatch: what each line message raises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "component/mkTAPI.h"
#include "platform/classlib/harmless_text.h"

namespace {

constexpr DWORD kCallInfoFixedSize = 324;
constexpr DWORD kCallInfoSpare = 1000;
// The needed size is the provider's word; beyond this the answer is not
// believed and the query counts as failed rather than allocating it.
constexpr DWORD kMaxCallInfoSize = 1u << 20;

AnsiString Signed(DWORD value) { return IntToStr(static_cast<std::int32_t>(value)); }

// A call-information block and how many bytes stand behind it, so that no
// field the service (or a failed query) describes is read past the block.
struct CallInfoBlock {
  std::unique_ptr<LINECALLINFO, decltype(&std::free)> info{nullptr, &std::free};
  std::size_t allocated = 0;
  LONG result = LINEERR_OPERATIONFAILED;

  bool Allocate(std::size_t bytes, DWORD announced) {
    info.reset(static_cast<LINECALLINFO*>(std::calloc(1, bytes)));
    if (!info) return false;
    allocated = bytes;
    info->dwTotalSize = announced;
    return true;
  }

  // The text at offset up to its first zero, never past the block.
  AnsiString TextAt(DWORD offset) const {
    if (offset >= allocated) return "";
    const char* p = reinterpret_cast<const char*>(info.get()) + offset;
    return AnsiString(std::string(p, strnlen(p, allocated - offset)).c_str());
  }

  // A field taken as the 255-byte szData buffer takes it: zero-filled, the
  // field's bytes copied in, read up to the first zero. A longer field is
  // cut so that the buffer keeps its terminating zero.
  AnsiString Field(DWORD size, DWORD offset) const {
    char szData[255] = {};
    if (offset < allocated) {
      std::size_t n = std::min<std::size_t>(size, sizeof szData - 1);
      n = std::min(n, allocated - offset);
      std::memcpy(szData, reinterpret_cast<const char*>(info.get()) + offset, n);
    }
    return szData;
  }
};

int PartyTypeCode(DWORD flags) {
  int type = 0;
  if (flags & LINECALLPARTYID_BLOCKED) type = 1;
  if (flags & LINECALLPARTYID_OUTOFAREA) type = 2;
  if (flags & LINECALLPARTYID_UNKNOWN) type = 3;
  if (flags & LINECALLPARTYID_UNAVAIL) type = 4;
  return type;
}

// Queries a call's information, growing the block as the service asks.
// forCallInfo: the LINE_CALLINFO path traces every query.
template <class Query>
CallInfoBlock FetchCallInfo(TmkTAPI& tapi, Query query, HCALL hCall, bool forCallInfo) {
  CallInfoBlock block;
  const DWORD first = kCallInfoFixedSize + kCallInfoSpare;
  if (!block.Allocate(first, forCallInfo ? first : kCallInfoFixedSize))
    throw Exception("Out Of Memory(B) in MALLOC call");
  if (forCallInfo) tapi.LogDebug("In [TmkTAPI::DispatchCallEvent] before lineGetCallInfo");
  block.result = query(hCall, block.info.get());
  if (forCallInfo) tapi.LogDebug("In [TmkTAPI::DispatchCallEvent] lineGetCallInfo returned: " + Signed(block.result));
  while (block.result == 0 && block.info->dwNeededSize > block.info->dwTotalSize) {
    const DWORD needed = block.info->dwNeededSize;
    if (needed > kMaxCallInfoSize) {
      block.result = LINEERR_STRUCTURETOOSMALL;
      if (forCallInfo)
        tapi.LogDebug("In [TmkTAPI::DispatchCallEvent] lineGetCallInfo asks for " + IntToStr(needed) +
                      " bytes, more than allowed; the query counts as failed.");
      break;
    }
    if (!block.Allocate(std::size_t{needed} + kCallInfoSpare, needed))
      throw Exception("Out Of Memory(C) in MALLOC call");
    if (forCallInfo) tapi.LogDebug("In [TmkTAPI::DispatchCallEvent] before additional call to lineGetCallInfo");
    block.result = query(hCall, block.info.get());
    if (forCallInfo)
      tapi.LogDebug("In [TmkTAPI::DispatchCallEvent] lineGetCallInfo additional call returned: " +
                    Signed(block.result));
  }
  return block;
}

}  // namespace

LONG TmkTAPI::QueryCallInfo(HCALL hCall, LINECALLINFO* pCallInfo) { return lineGetCallInfo(hCall, pCallInfo); }

void TmkTAPI::DispatchCallEvent(LINEMESSAGE* cbData) {
  auto query = [this](HCALL h, LINECALLINFO* info) { return QueryCallInfo(h, info); };
  LogDebug("START of [TmkTAPI::DispatchCallEvent]");
  if (cbData) {
    HCALL hCall = cbData->hDevice;
    LogDebug("In [TmkTAPI::DispatchCallEvent] cbData->hDevice: " + Signed(hCall));
    // Only a successful query replaces the block the owner last saw.
    auto keep = [this](CallInfoBlock& block) {
      if (block.result != 0) return;
      std::free(FLastCallInfo);
      FLastCallInfo = block.info.release();
    };
    switch (cbData->dwMessageID) {
      case LINE_CALLINFO: {
        CallInfoBlock block = FetchCallInfo(*this, query, hCall, true);
        const LINECALLINFO& info = *block.info;
        LogDebug("In [TmkTAPI::DispatchCallEvent] before CallerID field check. cbData->dwMessageID: " +
                 Signed(cbData->dwMessageID) + " cbData->dwParam1: " + Signed(cbData->dwParam1) +
                 " pNewCallInfo->dwCallerIDFlags: " + Signed(info.dwCallerIDFlags));
        if (cbData->dwParam1 == LINECALLINFOSTATE_CALLERID || cbData->dwParam1 == LINECALLINFOSTATE_CALLID ||
            (info.dwCallerIDFlags & (LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME)) != 0) {
          AnsiString asCallerName = "N/A";
          AnsiString asCallerNum = "N/A";
          const int iCallType = PartyTypeCode(info.dwCallerIDFlags);
          // The trace shows the caller's texts made harmless, as the log does:
          // they are the far end's, and a line break in them would forge
          // trace lines. The event gets them as they came.
          if (info.dwCallerIDFlags & LINECALLPARTYID_NAME) {
            LogDebug(
                "In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_NAME detected. pNewCallInfo->dwCallerIDNameOffset: " +
                Signed(info.dwCallerIDNameOffset) +
                " pNewCallInfo->dwCallerIDNameSize: " + Signed(info.dwCallerIDNameSize));
            LogDebug("In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_NAME detected. variable p: [" +
                     HarmlessText(block.TextAt(info.dwCallerIDNameOffset)) + "]");
            const AnsiString szData = block.Field(info.dwCallerIDNameSize, info.dwCallerIDNameOffset);
            LogDebug("In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_NAME detected. szData: [" + HarmlessText(szData) +
                     "]");
            asCallerName = szData;
            LogDebug("In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_NAME detected. asCallerName: [" +
                     HarmlessText(asCallerName) + "]");
          }
          if (info.dwCallerIDFlags & LINECALLPARTYID_ADDRESS) {
            LogDebug(
                "In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_ADDRESS detected. pNewCallInfo->dwCallerIDOffset: " +
                Signed(info.dwCallerIDOffset) + " pNewCallInfo->dwCallerIDSize: " + Signed(info.dwCallerIDSize));
            LogDebug("In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_ADDRESS detected. variable p: [" +
                     HarmlessText(block.TextAt(info.dwCallerIDOffset)) + "]");
            const AnsiString szData = block.Field(info.dwCallerIDSize, info.dwCallerIDOffset);
            LogDebug("In [TmkTAPI::DispatchCallEvent] LINECALLPARTYID_ADDRESS detected. szData: [" +
                     HarmlessText(szData) + "]");
            asCallerNum = szData;
          }
          LogDebug("In [TmkTAPI::DispatchCallEvent] before CallerID Callback event.");
          Raise(OnCallerIDEvent, asCallerName, asCallerNum, iCallType, hCall);
          LogDebug("In [TmkTAPI::DispatchCallEvent] after CallerID Callback event.");
        } else if (cbData->dwParam1 == LINECALLINFOSTATE_CALLEDID) {
          AnsiString asName = "N/A";
          AnsiString asNumber = "N/A";
          if (info.dwCalledIDFlags & LINECALLPARTYID_NAME)
            asName = block.Field(info.dwCalledIDNameSize, info.dwCalledIDNameOffset);
          if (info.dwCalledIDFlags & LINECALLPARTYID_ADDRESS)
            asNumber = block.Field(info.dwCalledIDSize, info.dwCalledIDOffset);
          Raise(OnCalledPartyIDEvent, asName, asNumber, PartyTypeCode(info.dwCalledIDFlags));
        }
        keep(block);
        break;
      }
      case LINE_CALLSTATE: {
        CallInfoBlock block = FetchCallInfo(*this, query, hCall, false);
        const LINECALLINFO& info = *block.info;
        if (cbData->dwParam1 == LINECALLSTATE_CONNECTED && !FConnectedCalls.insert(hCall).second) {
          // Back from hold: what began with the connection (the owner's
          // records, its watching) is not begun again.
          Raise(OnCallHoldEvent, hCall, false);
        } else if (cbData->dwParam1 == LINECALLSTATE_ONHOLD) {
          Raise(OnCallHoldEvent, hCall, true);
        } else if (cbData->dwParam1 == LINECALLSTATE_CONNECTED) {
          const AnsiString asAppName =
              info.dwAppNameSize > 0 ? block.Field(info.dwAppNameSize, info.dwAppNameOffset) : AnsiString("N/A");
          const AnsiString asCalledPartyName = info.dwCalledPartySize > 0
                                                   ? block.Field(info.dwCalledPartySize, info.dwCalledPartyOffset)
                                                   : AnsiString("N/A");
          const AnsiString asComments =
              info.dwCommentSize > 0 ? block.Field(info.dwCommentSize, info.dwCommentOffset) : AnsiString("");
          Raise(OnCallConnectedEvent, asAppName, info.dwBearerMode, info.dwMediaMode, info.dwRate, asCalledPartyName,
                asComments, hCall);
        } else if (cbData->dwParam1 == LINECALLSTATE_IDLE) {
          // The call's audio is gone: a recording of it ends with what it has.
          StopRecording();
          Raise(OnCallDisconnectedEvent, hCall);
          // Nothing more is sent on a call that is gone. Its gatherings
          // ended as it left the connected state; one the service still held
          // goes with the handle, unwritten, so its buffer may go too.
          FSendingDigits.erase(hCall);
          FConnectedCalls.erase(hCall);
          if (hCall != 0) lineDeallocateCall(hCall);
          FPendingGathers.erase(hCall);
        } else if (cbData->dwParam1 == LINECALLSTATE_OFFERING) {
          Raise(OnCallOfferingEvent, hCall, static_cast<int>(cbData->dwParam2), static_cast<int>(cbData->dwParam3));
        }
        keep(block);
        break;
      }
      case LINE_LINEDEVSTATE:
        if (cbData->dwParam1 == LINEDEVSTATE_RINGING) {
          HCALL hLine = cbData->hDevice;
          Raise(OnCallRingEvent, static_cast<int>(cbData->dwParam3), hLine);
        }
        break;
      case LINE_REPLY:
        CompletePendingCall(cbData->dwParam1, static_cast<LONG>(cbData->dwParam2));
        Raise(OnCallLineReplyEvent, static_cast<int>(cbData->dwParam1), static_cast<int>(cbData->dwParam2));
        break;
      case LINE_MONITORDIGITS:
      case LINE_MONITORTONE:
      case LINE_MONITORMEDIA:
      case LINE_GATHERDIGITS:
      case LINE_GENERATE:
        DispatchDigitsAndTones(*cbData);
        break;
      default:
        break;
    }
    Raise(OnCallInfoEvent, cbData, FLastCallInfo);
  }
  LogDebug("END of [TmkTAPI::DispatchCallEvent]");
}
