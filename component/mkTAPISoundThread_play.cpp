// Playback: a WAV file into the line's "wave/out" device.
#include <cstdlib>
#include <cstring>
#include <exception>

#include "audio/mmio.h"
#include "audio/wave_completion.h"
#include "component/mkTAPI.h"
#include "component/mkTAPISoundThread.h"
#include "component/mkTAPISoundThread_buffers.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"

namespace {

// One fixed-size record. Unlike GetWaveDeviceID, playback does not grow it.
constexpr DWORD kIdRecordSize = 1024;
constexpr UINT kErrorTextSize = 4096;

// The buffer must hold kErrorTextSize bytes; both text and FErrorTextBuffer do.
AnsiString WaveOutText(MMRESULT result, char* buffer) {
  buffer[0] = '\0';
  waveOutGetErrorText(result, buffer, kErrorTextSize);
  return AnsiString(buffer);
}

// Between two looks at the current header the worker sleeps until the
// device hands a buffer back or a message arrives for it; the bound only
// guards against a device that went away under it.
void WaitForCompletion(HANDLE done) {
  // Wakes on the device's completion event or on a message posted to this thread.
  const HANDLE handles[2] = {done, platform::QueueEventForCurrentThread()};
  const DWORD woke =
      done ? WaitForMultipleObjects(2, handles, FALSE, 1000) : WaitForMultipleObjects(1, handles + 1, FALSE, 20);
  // Keeps a failing wait from spinning at full speed.
  if (woke == WAIT_FAILED) Sleep(20);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // A quit request is dropped, so it does not end playback.
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

// Checks the setup and the file, finds the line's output device, and reads the format and all the
// samples into memory. It then cuts the samples into buffers, prepares and queues every buffer,
// and waits for each in turn. Whatever the outcome, the device and every buffer are released.
// Errors are appended to FErrorText; FSucceeded is set only when every buffer was played.
void mkTAPISoundThread::PlayWaveFile() {
  auto* record = static_cast<VARSTRING*>(std::calloc(1, kIdRecordSize));
  WAVEFORMATEX* format = nullptr;
  char* data = nullptr;
  HMMIO file = 0;
  HWAVEOUT device = 0;
  bool opened = false;
  WAVEHDR** headers = nullptr;
  void** blocks = nullptr;
  DWORD bufferCount = 0;
  bool played = false;
  std::exception_ptr passOn;
  char text[kErrorTextSize];

  // Every failure below is the routine's own: it goes into the error text
  // and ends the routine silently, closing the file if it is open.
  auto fail = [&](const AnsiString& message) {
    if (file) {
      mmioClose(file, 0);
      file = 0;
    }
    FErrorText += message;
    throw EAbort(message);
  };

  try {
    if (!record) fail("Error: Memory Error.");
    record->dwTotalSize = kIdRecordSize;
    if (!FSetupDone) fail("Error: you must first call the SetupSound method before a sound may be played.");
    if (FSoundFile.IsEmpty()) fail("Error: Invalid SoundFile property value (empty).");
    // A folder is no sound file either.
    if (!FileExists(FSoundFile)) fail("Error: SoundFile NOT found.");

    const LONG idResult = lineGetID(FLine, 0, 0, LINECALLSELECT_LINE, record, "wave/out");
    if (idResult != 0) {
      char name[256] = {};
      LineErrorToText(idResult, name);
      fail(AnsiString("Error: lineGetID failed: ") + name);
    }
    DWORD deviceId = 0;
    // The same bounds check as GetWaveDeviceID; a record too short for the id leaves device 0.
    if (record->dwStringOffset + sizeof(deviceId) <= kIdRecordSize)
      std::memcpy(&deviceId, reinterpret_cast<const char*>(record) + record->dwStringOffset, sizeof(deviceId));

    file = mmioOpen(FSoundFile.c_str(), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    if (!file) fail("Error: mmioOpen failed to open file.");

    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (MMRESULT r = mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF))
      fail("Error: mmioDescend RIFF WAVE returned : " + WaveOutText(r, text));

    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK)) fail("Error: Wave file corrupt.");

    // Never smaller than the record it is read as: a plain 16-byte PCM
    // format chunk would otherwise have its cbSize read past the block.
    const std::size_t formatBytes = chunk.cksize < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : chunk.cksize;
    format = static_cast<WAVEFORMATEX*>(std::calloc(1, formatBytes));
    if (!format) fail("Error: Memory Error.");
    // The chunk must be read in full; a short read means a truncated file.
    if (mmioRead(file, reinterpret_cast<char*>(format), static_cast<LONG>(chunk.cksize)) !=
        static_cast<LONG>(chunk.cksize))
      fail("Error: mmioRead: failed to read FMT chunk.");

    // A device other than the mapper is opened as mapped, so the query asks the same question the
    // real open will.
    const DWORD queryFlags = deviceId == WAVE_MAPPER ? WAVE_FORMAT_QUERY : WAVE_FORMAT_QUERY | WAVE_MAPPED;
    if (MMRESULT r = waveOutOpen(nullptr, deviceId, format, 0, 0, queryFlags))
      fail("Error: waveOutOpen while QUERY returned: " + WaveOutText(r, text));

    // Steps back out of the format chunk so the data chunk can be searched for within the RIFF
    // chunk.
    mmioAscend(file, &chunk, 0);
    MMCKINFO dataChunk{};
    dataChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(file, &dataChunk, &riff, MMIO_FINDCHUNK)) fail("Error: mmioDescend: No DATA chunk.");
    const DWORD dataSize = dataChunk.cksize;
    if (dataSize == 0) fail("Error: Data chunk actually has no data.");

    const DWORD openFlags = deviceId == WAVE_MAPPER ? 0 : WAVE_MAPPED;
    if (MMRESULT r = waveOutOpen(&device, deviceId, format, 0, 0, openFlags | CALLBACK_NULL))
      fail("Error: waveOutOpen returned: " + WaveOutText(r, text));
    opened = true;

    const WORD blockAlign = format->nBlockAlign;
    // A file whose header gives no byte rate still has one by its frames.
    const DWORD byteRate =
        format->nAvgBytesPerSec != 0 ? format->nAvgBytesPerSec : format->nSamplesPerSec * format->nBlockAlign;
    // The frame size and byte rate were copied out first; the format block is not needed after the
    // open.
    std::free(format);
    format = nullptr;
    // A frame size of 0 cannot cut the samples into buffers; such a format
    // block is as broken as a missing one.
    if (blockAlign == 0) fail("Error: Wave file corrupt.");

    data = static_cast<char*>(std::calloc(1, dataSize));
    if (!data) fail("Error: Memory problems.");
    if (mmioRead(file, data, static_cast<LONG>(dataSize)) != static_cast<LONG>(dataSize))
      fail("Failed to read waveform data subchunk.");
    mmioClose(file, 0);
    file = 0;

    // Stored before any buffer is queued, so SoFar knows the length from the start of the sound.
    FPlayTotalBytes.store(dataSize);
    FPlayBytesPerSec.store(byteRate);
    // With 2-byte frames: 4096 + 1 = 4097, and 4097 - 1 = 4096. With 3-byte frames: 4098, already
    // a multiple of 3. A 10000-byte sound in 4096-byte buffers needs 2 + 1 = 3 buffers.
    const DWORD bufferSize = sound::OutBufferSize(blockAlign);
    const DWORD count = sound::OutBufferCount(dataSize, bufferSize);
    headers = static_cast<WAVEHDR**>(std::calloc(count, sizeof(WAVEHDR*)));
    blocks = static_cast<void**>(std::calloc(count, sizeof(void*)));
    if (!headers || !blocks) fail("Error: Memory issues.");
    // Set only once both arrays exist, so the release loop never indexes a missing array.
    bufferCount = count;

    DWORD offset = 0;
    for (DWORD i = 0; i < count; ++i) {
      headers[i] = static_cast<WAVEHDR*>(std::calloc(1, sizeof(WAVEHDR)));
      blocks[i] = std::calloc(1, bufferSize);
      if (!headers[i] || !blocks[i]) fail("Error: Memory issues.");
      WAVEHDR* header = headers[i];
      header->lpData = static_cast<char*>(blocks[i]);
      header->dwBufferLength = bufferSize;
      header->dwFlags = 0;
      header->dwLoops = 0;
      // The buffer that reaches the end takes the rest: 10000 bytes give 4096, 4096 and 1808. With
      // 8192 bytes, the second buffer takes this branch at its full 4096.
      if (offset + bufferSize < dataSize) {
        std::memcpy(header->lpData, data + offset, bufferSize);
        offset += bufferSize;
      } else {
        header->dwBufferLength = dataSize - offset;
        std::memcpy(header->lpData, data + offset, header->dwBufferLength);
        offset = 0;
      }
      // A failure here leaves the earlier headers prepared; the release loop unprepares them.
      if (MMRESULT r = waveOutPrepareHeader(device, header, sizeof(WAVEHDR)))
        fail("Error: waveOutPrepareHeader returned: " + WaveOutText(r, text));
    }

    // All buffers are queued at once, and the device plays them in queue order.
    for (DWORD i = 0; i < count; ++i) {
      if (MMRESULT r = waveOutWrite(device, headers[i], sizeof(WAVEHDR)))
        fail("Error: waveOutWrite returned: " + WaveOutText(r, text));
    }
    const HANDLE done = audio::WaveOutDoneEvent(device);
    // Waits for the buffers in order: i moves on only when buffer i is done. Its length is then
    // added to FPlayedBytes for SoFar.
    for (DWORD i = 0; i < count;) {
      if (audio::LoadHeaderFlags(headers[i]) & WHDR_DONE) {
        audio::StoreHeaderFlags(headers[i], 0);
        FPlayedBytes.fetch_add(headers[i]->dwBufferLength);
        ++i;
        continue;
      }
      WaitForCompletion(done);
    }
    played = true;
  } catch (const EAbort&) {
  } catch (...) {
    // Not the routine's own failure: release what was taken, then let
    // Execute report it.
    passOn = std::current_exception();
    if (file) mmioClose(file, 0);
  }

  // The reset stops the device and hands back every queued buffer, so they can be unprepared.
  if (opened) {
    if (MMRESULT r = waveOutReset(device))
      FErrorText += "Error: waveOutReset returned: " + WaveOutText(r, FErrorTextBuffer);
    Sleep(500);
  }
  // A buffer whose header was never allocated has only its block to free.
  for (DWORD i = 0; i < bufferCount; ++i) {
    if (headers[i])
      ReleaseOutBuffer(headers[i], device, blocks[i]);
    else
      std::free(blocks[i]);
  }
  if (opened) {
    if (MMRESULT r = waveOutClose(device))
      FErrorText += "Error: waveOutClose returned: " + WaveOutText(r, FErrorTextBuffer);
    Sleep(500);
  }
  std::free(headers);
  std::free(blocks);

  // Errors from the release steps are appended to FErrorText but do not undo a finished play.
  if (played) FSucceeded = true;
  std::free(record);
  std::free(format);
  std::free(data);
  // An exception that is not the routine's own is passed on only after everything is released, and
  // Execute then reports it.
  if (passOn) std::rethrow_exception(passOn);
}

// Header and block are freed even when unpreparing fails; that failure is only appended to
// FErrorText.
void mkTAPISoundThread::ReleaseOutBuffer(WAVEHDR* header, HWAVEOUT device, void* data) {
  if (MMRESULT r = waveOutUnprepareHeader(device, header, sizeof(WAVEHDR)))
    FErrorText += "Error: waveOutUnprepareHeader returned: " + WaveOutText(r, FErrorTextBuffer);
  std::free(header);
  std::free(data);
}
