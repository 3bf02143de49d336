// Recording: the line's "wave/in" device into a WAV file. The worker looks
// the device up, beeps, starts the input and then only waits; the buffers
// are accounted and written on the thread that owns FWindow.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "component/mkTAPISoundThread.h"
#include "component/mkTAPISoundThread_record_internal.h"
#include "platform/os/files.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/ui/ui.h"

namespace record_detail {
namespace {

// One for the process, like the silence detector: a recording's end is
// rare, and a worker woken by another recording's end only looks again.
std::mutex endMutex;
std::condition_variable endChanged;

}  // namespace

bool IsActive(int state) { return state == rsRecording || state == rsStopping || state == rsWriting; }

void Publish(std::atomic<int>& state, int value) {
  state.store(value);
  // Taking the mutex orders the store before a waiter's test of it, so the
  // notification cannot slip in between its test and its wait.
  { std::lock_guard lock(endMutex); }
  endChanged.notify_all();
}

void WaitWhileActive(const std::atomic<int>& state, std::chrono::milliseconds bound) {
  std::unique_lock lock(endMutex);
  endChanged.wait_for(lock, bound, [&] { return !IsActive(state.load()); });
}

void ReleaseInputBuffers(HWAVEIN device, WAVEHDR** headers, HGLOBAL* memory, int count) {
  for (int i = 0; i < count; ++i) {
    if (headers[i] != nullptr) {
      if (device != 0 && (headers[i]->dwFlags & WHDR_PREPARED))
        waveInUnprepareHeader(device, headers[i], sizeof(WAVEHDR));
      std::free(headers[i]);
      headers[i] = nullptr;
    }
    if (memory[i] != 0) {
      GlobalFree(memory[i]);
      memory[i] = 0;
    }
  }
}

}  // namespace record_detail

using record_detail::IsActive;

void mkTAPISoundThread::ResetSilenceLevel() { SilenceLevel = 100000.0; }

bool mkTAPISoundThread::IsSilence(int sample) {
  SilenceLevel = std::abs(sample) + SilenceLevel * SilenceDecay;
  return SilenceLevel < SilenceThreshold;
}

void mkTAPISoundThread::RecordFromLine() {
  // The beep only marks the start for the far end; a line that cannot beep
  // still records.
  lineGenerateTone(FCall, LINETONEMODE_BEEP, 0, 0, nullptr);
  if (StartRecording(FWaveInDeviceID) == 0) return;
  if (FStopAsked.load()) PostMessage(FWindow, WM_TMK_STOPINPUT, 0, 0);
  while (IsActive(FRecordState.load()) && !Terminated()) {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    record_detail::WaitWhileActive(FRecordState, std::chrono::milliseconds(50));
  }
  if (IsActive(FRecordState.load())) {
    // The object is being deleted mid-recording: its window is gone, so no
    // notification will ever finish the recording, and the thread that
    // deletes it waits for this one and touches nothing meanwhile.
    if (FWaveIn != 0) {
      waveInReset(FWaveIn);
      waveInClose(FWaveIn);
      FWaveIn = 0;
    }
    record_detail::ReleaseInputBuffers(0, FInHeaders, FInMemory, FMaxBuffers);
    if (FOutFile != 0 && FOutFile != INVALID_HANDLE_VALUE) CloseHandle(FOutFile);
    FOutFile = 0;
    return;
  }
  // A recording that went wrong after it started says why in FErrorText.
  FSucceeded = FErrorText.IsEmpty();
}

namespace {

const char* WaveInOpenSuffix(MMRESULT result) {
  switch (result) {
    case MMSYSERR_BADDEVICEID:
      return " msg : Specified device identifier is out of range.";
    case MMSYSERR_ALLOCATED:
      return " msg : Specified resource is already allocated.";
    case MMSYSERR_NODRIVER:
      return " msg : No device driver is present.";
    case MMSYSERR_NOMEM:
      return " msg : Unable to allocate or lock memory.";
    case WAVERR_BADFORMAT:
      return " msg : WAVERR_BADFORMAT";
    default:
      return "";
  }
}

}  // namespace

HWAVEIN mkTAPISoundThread::StartRecording(int deviceID) {
  ResetSilenceLevel();
  const DWORD bufferSize = RecordFormat.wBitsPerSample * RecordFormat.nSamplesPerSec / 8;
  const UINT id = static_cast<UINT>(deviceID);
  if (waveInOpen(nullptr, id, &RecordFormat, FWindow, 0, WAVE_FORMAT_QUERY) != MMSYSERR_NOERROR) {
    MessageBox(0, "Unsupported format.", "", MB_OK);
    return 0;
  }
  HWAVEIN device = 0;
  if (const MMRESULT result = waveInOpen(&device, id, &RecordFormat, FWindow, 0, CALLBACK_WINDOW)) {
    const AnsiString text = "Error calling waveInOpen for deviceID: " + IntToStr(deviceID) + WaveInOpenSuffix(result);
    MessageBox(0, text.c_str(), "ERROR", MB_OK);
    return 0;
  }
  // A start that fails part-way gives back what it took before it says so:
  // the buffers already queued, their memory, and the device.
  auto fail = [&](const char* text) -> HWAVEIN {
    waveInReset(device);
    record_detail::ReleaseInputBuffers(device, FInHeaders, FInMemory, FMaxBuffers);
    waveInClose(device);
    if (text != nullptr) MessageBox(0, text, "", MB_OK);
    return 0;
  };
  for (int i = 0; i < FMaxBuffers; ++i) {
    FInHeaders[i] = static_cast<WAVEHDR*>(std::calloc(1, sizeof(WAVEHDR)));
    if (FInHeaders[i] == nullptr) return fail(nullptr);
    FInMemory[i] = GlobalAlloc(GMEM_MOVEABLE, bufferSize);
    FInHeaders[i]->lpData = static_cast<char*>(GlobalLock(FInMemory[i]));
    if (FInHeaders[i]->lpData == nullptr) return fail("Not enough memory.");
    FInHeaders[i]->dwBufferLength = bufferSize;
    if (waveInPrepareHeader(device, FInHeaders[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      return fail("Error preparing message header.");
    }
    if (waveInAddBuffer(device, FInHeaders[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      return fail("Error adding buffer.");
    }
    FInHeaders[i]->dwUser = static_cast<DWORD_PTR>(FInMemory[i]);
  }
  // The device and the state are in place before the input starts: from
  // then on buffers may come back at any moment, and the notifications
  // only count buffers of a recording that has started.
  FWaveIn = device;
  FRecordState.store(rsRecording);
  if (waveInStart(device) != MMSYSERR_NOERROR) {
    FRecordState.store(rsIdle);
    FWaveIn = 0;
    return fail("Error calling waveInStart.");
  }
  FRecordStartMs.store(std::max<std::int64_t>(sound::SteadyNowMs(), 1));
  return device;
}

void mkTAPISoundThread::StopInput() {
  int state = FRecordState.load();
  if (state == rsIdle && FSoundMode == smRecord && FRunning.load()) {
    // Kept for the worker, then looked at once more: either the worker
    // sees the request after starting, or this sees the input started.
    FStopAsked.store(true);
    state = FRecordState.load();
  }
  if (state != rsRecording && state != rsWriting) return;
  FRecordState.store(rsStopping);
  // Hands every queued buffer back; the one being filled comes back first
  // and is written as the last.
  if (waveInReset(FWaveIn) != MMSYSERR_NOERROR) MessageBox(0, "Error calling waveInStop.", "", MB_OK);
}
