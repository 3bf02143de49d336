// Construction, set-up, the operation switch and the device look-up shared
// by playback and recording.
#include "component/mkTAPISoundThread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "component/mkTAPI.h"
#include "platform/os/messages.h"
#include "platform/ui/ui.h"

double SilenceLevel = 100000.0;
const double SilenceDecay = 0.95;
const double SilenceThreshold = 100.0;
// The input format: PCM, one channel, 8000 samples a second, 16000 bytes a second, two-byte
// frames, 16 bits. A recording's quiet span and byte counts are all reckoned in these bytes.
const WAVEFORMATEX RecordFormat = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

mkTAPISoundThread::mkTAPISoundThread(bool CreateSuspended)
    // The thread never starts here, whatever the caller asked: a thread
    // started before the refusal below would run Execute on an object that
    // is already being torn down.
    : TThread(true) {
  // The window is made on the constructing thread. Its messages reach WaveWndProc through this
  // object, so recording's buffer notifications are handled on that thread.
  FWindow =
      AllocateHWnd([this](UINT message, WPARAM wParam, LPARAM lParam) { return WaveWndProc(message, wParam, lParam); });
  // A throwing constructor runs no destructor, so the window is let go here before the refusal.
  if (!CreateSuspended) {
    DeallocateHWnd(FWindow);
    throw Exception("YOU MUST create this thread suspended and Call one of the SetupSound() methods!");
  }
}

// The window goes first, so no notification reaches this object after this point. Then the worker
// is stopped and waited for.
mkTAPISoundThread::~mkTAPISoundThread() {
  DeallocateHWnd(FWindow);
  FWindow = 0;
  TerminateAndWait();
}

void mkTAPISoundThread::SetupSound(AnsiString asSoundFile, HLINE hLine) {
  FSoundFile = asSoundFile;
  FLine = hLine;
  FSetupDone = true;
  FSoundMode = smPlay;
}

// The mode is taken as given. FMaxBuffers holds the maximum in seconds, which SoFar reads as
// FMaxBuffers * 1000 ms. For example, a quietSeconds of 4 gives FQuietBytes = 4 * 16000 = 64000.
void mkTAPISoundThread::SetupSound(AnsiString asSoundFile, HLINE hLine, HCALL hCall, int mode, int maxSeconds,
                                   int quietSeconds) {
  FSoundFile = asSoundFile;
  FLine = hLine;
  FCall = hCall;
  FSoundMode = mode;
  FMaxBuffers = maxSeconds;
  // The detector hears every byte of the samples, so a second of quiet is
  // a second's worth of bytes.
  FQuietBytes = static_cast<long>(quietSeconds) * static_cast<long>(RecordFormat.nAvgBytesPerSec);
  FSetupDone = true;
}

// A steady clock, so a change of the wall clock does not move a recording's progress.
std::int64_t sound::SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Recording reports its time since the input began, clamped to the maximum: a 30-second maximum
// gives totalMs 30000. Playback stays at zero until PlayWaveFile has stored the byte rate.
mkTAPISoundThread::Progress mkTAPISoundThread::SoFar() const {
  Progress progress;
  if (FSoundMode == smRecord) {
    progress.totalMs = FMaxBuffers * 1000;
    // The input runs at the line's pace, so the time since it started is
    // what has been recorded, to well within a buffer.
    if (const std::int64_t started = FRecordStartMs.load(); started != 0)
      progress.doneMs = static_cast<int>(std::clamp<std::int64_t>(sound::SteadyNowMs() - started, 0, progress.totalMs));
    return progress;
  }
  const std::uint64_t rate = FPlayBytesPerSec.load();
  if (rate == 0) return progress;
  // Bytes to milliseconds: 64000 bytes at 16000 bytes a second gives 4000 ms.
  progress.totalMs = static_cast<int>(FPlayTotalBytes.load() * 1000 / rate);
  progress.doneMs = static_cast<int>(FPlayedBytes.load() * 1000 / rate);
  return progress;
}

namespace {

Exception InvalidDeviceID(int result) {
  // The buffer is far larger than the 56 bytes LineErrorToText needs.
  char name[256] = {};
  LineErrorToText(result, name);
  return Exception("Invalid deviceID: " + IntToStr(result) + " msg: " + name);
}

}  // namespace

// Every failure is caught and shown here, so nothing leaves the worker. FRunning is cleared last,
// after the outcome fields are written, because the waiting caller reads them as soon as it sees
// false.
void mkTAPISoundThread::Execute() {
  try {
    switch (FSoundMode) {
      case smPlay: {
        // A negative answer is a LINEERR_ code, not a device. PlayWaveFile looks the device up
        // again itself.
        const int id = GetWaveDeviceID(LINECALLSELECT_LINE, "wave/out");
        if (id < 0) throw InvalidDeviceID(id);
        PlayWaveFile();
        break;
      }
      case smRecord:
        // The detector and counters are shared or left over from an earlier run, so each recording
        // starts them afresh.
        ResetSilenceLevel();
        FQuietRun = 0;
        FBytesWritten = 0;
        FWaveInDeviceID = GetWaveDeviceID(LINECALLSELECT_LINE, "wave/in");
        if (FWaveInDeviceID < 0) throw InvalidDeviceID(FWaveInDeviceID);
        RecordFromLine();
        break;
      default:
        break;
    }
  } catch (const Exception& e) {
    ShowMessage("Internal error in [mkTAPISoundThread::Execute] msg: " + e.Message);
  } catch (...) {
    ShowMessage("UNKNOWN Internal error in [mkTAPISoundThread::Execute]");
  }
  FRunning.store(false);
}

// Asks the line for a device id, starting with a 1024-byte record. When the call fails and the
// record says it needs more room, the record is grown to dwNeededSize and the call is retried. Any
// other failure returns the LINEERR_ code. An allocation failure returns LINEERR_NOMEM.
int mkTAPISoundThread::GetWaveDeviceID(int select, const char* deviceClass) {
  DWORD size = 1024;
  auto* record = static_cast<VARSTRING*>(std::calloc(1, size));
  if (!record) return LINEERR_NOMEM;
  record->dwTotalSize = size;
  int answer = 0;
  for (;;) {
    // Only a call-level lookup names FCall; a line-level lookup passes no call.
    const HCALL call = select == LINECALLSELECT_CALL ? FCall : 0;
    const LONG result = lineGetID(FLine, 0, call, static_cast<DWORD>(select), record, deviceClass);
    if (result == 0) {
      DWORD id = 0;
      // The id is read only if its four bytes lie within the record; otherwise it stays 0.
      if (record->dwStringOffset + sizeof(id) <= record->dwTotalSize)
        std::memcpy(&id, reinterpret_cast<const char*>(record) + record->dwStringOffset, sizeof(id));
      answer = static_cast<int>(id);
      break;
    }
    // A failure not caused by a small record is final.
    if (record->dwNeededSize <= record->dwTotalSize) {
      answer = static_cast<int>(result);
      break;
    }
    size = record->dwNeededSize;
    std::free(record);
    record = static_cast<VARSTRING*>(std::calloc(1, size));
    if (!record) return LINEERR_NOMEM;
    record->dwTotalSize = size;
  }
  std::free(record);
  return answer;
}
