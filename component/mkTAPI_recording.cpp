// Recording a call into a file, and ending a recording early.
#include <set>

#include "component/mkTAPI.h"
#include "platform/os/kernel.h"

namespace {

// Components whose RecordASound is waiting. The wait pumps messages, so an
// operator's command can call RecordASound again: replacing the thread
// object then would delete the one the outer call still reads, even when
// that recording has just ended. Main thread only.
std::set<const TmkTAPI*>& Waiting() {
  static std::set<const TmkTAPI*> waiting;
  return waiting;
}

bool Refuse(AnsiString* pErrorText, const AnsiString& why) {
  if (pErrorText != nullptr) *pErrorText = "Error: TmkTAPI::RecordASound failed: " + why;
  return false;
}

}  // namespace

bool TmkTAPI::RecordASound(AnsiString asSoundFile, unsigned long& hCall, int iMaxRecordSecs, AnsiString* pErrorText,
                           int* piSecondsRecorded) {
  if (Waiting().count(this) != 0 || (FSoundThread && FSoundThread->Running())) {
    return Refuse(pErrorText, "a recording is already running.");
  }
  // Fewer than one buffer would never end; more would overrun the buffer table.
  if (iMaxRecordSecs < 1 || iMaxRecordSecs > kMaxRecordBuffers) {
    return Refuse(pErrorText, "the maximum recording time must be 1 to " + IntToStr(kMaxRecordBuffers) +
                                  " seconds, not " + IntToStr(iMaxRecordSecs) + ".");
  }
  // Longer than the longest recording would mean nothing, and below 0 is a slip.
  if (FRecordQuietSecs < 0 || FRecordQuietSecs > kMaxRecordBuffers) {
    return Refuse(pErrorText, "the quiet time must be 0 to " + IntToStr(kMaxRecordBuffers) + " seconds, not " +
                                  IntToStr(FRecordQuietSecs) + ".");
  }
  FSoundThread.reset(new mkTAPISoundThread(true));
  mkTAPISoundThread* thread = FSoundThread.get();
  thread->SetupSound(asSoundFile, FLine2 != 0 ? FLine2 : FLine1, static_cast<HCALL>(hCall), smRecord, iMaxRecordSecs,
                     FRecordQuietSecs);
  struct WaitingScope {
    const TmkTAPI* self;
    explicit WaitingScope(const TmkTAPI* s) : self(s) { Waiting().insert(self); }
    ~WaitingScope() { Waiting().erase(self); }
  } waiting(this);
  thread->Resume();
  // Woken by every message as well as every 250 ms, so the buffers are
  // written as they come rather than a quarter second late.
  const HANDLE queue = platform::QueueEventForCurrentThread();
  while (thread->Running()) {
    if (thread->RecordState() == rsFinished) {
      // The worker is woken by the end and leaves at once; waiting for it
      // here saves a quarter second at the end of every recording.
      thread->WaitFor();
      break;
    }
    WaitForSingleObject(queue, 250);
    ProcessMessages();
  }
  const bool succeeded = thread->Succeeded();
  if (pErrorText != nullptr) *pErrorText = thread->ErrorText();
  if (piSecondsRecorded != nullptr) *piSecondsRecorded = thread->SecondsRecorded();
  return succeeded;
}

void TmkTAPI::StopRecording() {
  if (FSoundThread && FSoundThread->Running()) FSoundThread->StopInput();
}
