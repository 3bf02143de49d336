// Playing a file into the line, and the line's data-modem handle.
#include <cstdlib>
#include <cstring>

#include "component/mkTAPI.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"

namespace {

// The waiting caller looks at the worker at least every 250 ms, and sooner
// when its own queue has something to serve or the worker has ended, so
// the window and the log stay live without the caller polling.
constexpr DWORD kPlayPollMs = 250;

}  // namespace

bool TmkTAPI::PlayASound(AnsiString asSoundFile, AnsiString* pErrorText) {
  TOwnedHolder<mkTAPISoundThread> thread;
  thread.reset(new mkTAPISoundThread(true));
  thread->SetupSound(asSoundFile, FLine2 != 0 ? FLine2 : FLine1);
  struct PlayingScope {
    mkTAPISoundThread*& slot;
    mkTAPISoundThread* outer;
    PlayingScope(mkTAPISoundThread*& s, mkTAPISoundThread* now) : slot(s), outer(s) { slot = now; }
    ~PlayingScope() { slot = outer; }
  } playing(FPlayingThread, thread.get());
  thread->Resume();
  const HANDLE wake[2] = {thread->FinishedEvent(), platform::QueueEventForCurrentThread()};
  while (thread->Running()) {
    WaitForMultipleObjects(2, wake, FALSE, kPlayPollMs);
    ProcessMessages();
  }
  const bool succeeded = thread->Succeeded();
  if (pErrorText) *pErrorText = thread->ErrorText();
  return succeeded;
}

long TmkTAPI::GetCOMMPORTID(void*& hComm, unsigned long& hCall, VARSTRING* pVarString) {
  constexpr DWORD kRecordSize = 1024;
  VARSTRING* record = pVarString;
  if (!record) {
    record = static_cast<VARSTRING*>(std::calloc(1, kRecordSize));
    if (!record) return LINEERR_NOMEM;
    record->dwTotalSize = kRecordSize;
  }
  const LONG result =
      hCall != 0 ? lineGetID(FLine1, 0, static_cast<HCALL>(hCall), LINECALLSELECT_CALL, record, "comm/datamodem")
                 : lineGetID(FLine1, 0, 0, LINECALLSELECT_LINE, record, "comm/datamodem");
  if (result == 0) {
    DWORD handle = 0;
    // The answer is read only where the record really holds it.
    if (record->dwStringSize >= sizeof(handle) && record->dwStringOffset + sizeof(handle) <= record->dwTotalSize) {
      std::memcpy(&handle, reinterpret_cast<const char*>(record) + record->dwStringOffset, sizeof(handle));
      hComm = reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
    }
  }
  if (record != pVarString) std::free(record);
  return result;
}
