// The input buffers' notifications: counting them, the silence detector,
// writing each buffer and finishing the recording at the last one. Runs on
// the thread that owns FWindow, whenever it pumps its queue.
#include "component/mkTAPISoundThread.h"
#include "component/mkTAPISoundThread_record_internal.h"
#include "platform/ui/ui.h"

namespace {

const char* UnprepareFailureText(MMRESULT result) {
  switch (result) {
    case MMSYSERR_INVALHANDLE:
      return "Specified device handle is invalid.";
    case MMSYSERR_NODRIVER:
      return "No device driver is present.";
    case MMSYSERR_NOMEM:
      return "Unable to allocate or lock memory.";
    case WAVERR_STILLPLAYING:
      return "The buffer pointed to by the pwh parameter is still in the queue.";
    default:
      return "";
  }
}

void Box(const AnsiString& text) { MessageBox(0, text.c_str(), "", MB_OK); }

}  // namespace

LRESULT mkTAPISoundThread::WaveWndProc(UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_TMK_STOPINPUT) {
    StopInput();
    return 0;
  }
  if (message != MM_WIM_DATA) return 0;
  // Buffers handed back after the end, or while a failed start is undone,
  // are not part of the recording (their memory may be gone already).
  if (!record_detail::IsActive(FRecordState.load())) return 0;
  auto* header = reinterpret_cast<WAVEHDR*>(lParam);
  if (header == nullptr || !(header->dwFlags & WHDR_DONE)) return 0;

  FSecondsRecorded = ++FBuffersReceived;
  if (FBuffersReceived == FMaxBuffers) {
    FBuffersReceived = 0;
    FRecordState.store(rsStopping);
  } else {
    // Bytes, not samples: the detector has always been fed the 16-bit
    // samples' bytes read as signed 8-bit values. It fires within a few
    // milliseconds of digital silence, and calls carry such silence
    // between words and wherever audio went missing, so the recording ends
    // only when the quiet has lasted the time asked for, unbroken.
    const long quietNeeded = FQuietBytes > 0 ? FQuietBytes : 1;
    const auto* bytes = reinterpret_cast<const signed char*>(header->lpData);
    for (DWORD i = 0; i < header->dwBytesRecorded; ++i) {
      if (!IsSilence(bytes[i])) {
        FQuietRun = 0;
      } else if (++FQuietRun >= quietNeeded) {
        FBuffersReceived = 0;
        FRecordState.store(rsStopping);
      }
    }
  }

  const bool last = FRecordState.load() == rsStopping;
  MMRESULT resetResult = MMSYSERR_NOERROR;
  MMRESULT closeResult = MMSYSERR_NOERROR;
  if (last) {
    if (FWaveIn != 0) {
      // Cleared first: nothing after this may use the device again, whatever
      // the device answers.
      const HWAVEIN device = FWaveIn;
      FWaveIn = 0;
      resetResult = waveInReset(device);
      if (resetResult == MMSYSERR_NOERROR) closeResult = waveInClose(device);
    }
  } else if (FWaveIn != 0) {
    if (const MMRESULT result = waveInUnprepareHeader(FWaveIn, header, sizeof(WAVEHDR))) {
      Box(AnsiString("Error calling waveInUnprepareHeader msg: ") + UnprepareFailureText(result));
      return 0;
    }
  }

  const int remembered = FRecordState.load();
  FRecordState.store(rsWriting);
  const bool written = WriteWaveBuffer(FSoundFile.c_str(), header, last) == 0;
  // A stop asked for while the buffer was written stands.
  if (FRecordState.load() == rsWriting) FRecordState.store(remembered);

  const bool ending = last || !written;
  if (ending) {
    if (FWaveIn != 0) {
      // The file failed before the last buffer: the rest would go nowhere.
      waveInReset(FWaveIn);
      waveInClose(FWaveIn);
      FWaveIn = 0;
    }
    record_detail::ReleaseInputBuffers(0, FInHeaders, FInMemory, FMaxBuffers);
    record_detail::Publish(FRecordState, rsFinished);
  }
  // Boxes come last: their modal loop lets further notifications through,
  // and by now those find the recording finished and leave it alone.
  if (resetResult != MMSYSERR_NOERROR) Box("Error calling waveInReset.");
  if (closeResult != MMSYSERR_NOERROR) Box("Error calling waveInClose.");
  if (!written) Box("Error opening file.");
  return 0;
}
