// The worker that moves audio between a WAV file and the open line's wave
// devices: it plays a file into the line's "wave/out" device, or records the
// line's "wave/in" device into a file. One object serves one operation:
// construct suspended, SetupSound, Resume, wait until FRunning is false,
// read FSucceeded and FErrorText, delete.
//
// Recording's buffer notifications go to FWindow, which belongs to the
// thread that constructed the object (the main thread), so the buffer
// bookkeeping and the file writes run there while that thread pumps.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/wave.h"
#include "platform/classlib/sysutils.h"
#include "platform/classlib/thread.h"
#include "platform/os/memory.h"
#include "telephony/tapi.h"

enum TSoundMode : int { smNone = -1, smPlay = 0, smRecord = 1 };
enum TRecordState : int { rsIdle = 0, rsFinished = 1, rsRecording = 4, rsStopping = 5, rsWriting = 6 };

constexpr int kMaxRecordBuffers = 600;

// The silence detector, shared by every recording of the process.
extern double SilenceLevel;
extern const double SilenceDecay;
extern const double SilenceThreshold;
// The input format and the file's format chunk: 8 kHz, mono, 16-bit PCM.
extern const WAVEFORMATEX RecordFormat;

class mkTAPISoundThread : public TThread {
 public:
  explicit mkTAPISoundThread(bool CreateSuspended);
  ~mkTAPISoundThread() override;

  // Playback.
  void SetupSound(AnsiString asSoundFile, HLINE hLine);
  // Recording. Silence ends it once the detector has stayed quiet for
  // `quietSeconds` without a break; 0 ends it as soon as the detector fires.
  void SetupSound(AnsiString asSoundFile, HLINE hLine, HCALL hCall, int mode, int maxSeconds, int quietSeconds = 0);

  // Ends a running recording from outside; on the thread that owns FWindow.
  void StopInput();

  // Read by the waiting caller once FRunning is false; the worker clears
  // FRunning last.
  bool Running() const { return FRunning.load(); }
  bool Succeeded() const { return FSucceeded; }
  const AnsiString& ErrorText() const { return FErrorText; }
  int SecondsRecorded() const { return FSecondsRecorded; }
  int RecordState() const { return FRecordState.load(); }
  HWND Window() const { return FWindow; }

  // How far the operation has got, asked on the owner's thread while the
  // worker runs (a status display): milliseconds played or recorded, and
  // the sound's length or the recording's maximum (0 while not yet known).
  struct Progress {
    int doneMs = 0;
    int totalMs = 0;
  };
  Progress SoFar() const;
  const AnsiString& SoundFile() const { return FSoundFile; }

  static void ResetSilenceLevel();
  static bool IsSilence(int sample);

 protected:
  void Execute() override;

  int GetWaveDeviceID(int select, const char* deviceClass);
  void PlayWaveFile();
  void ReleaseOutBuffer(WAVEHDR* header, HWAVEOUT device, void* data);

  // The recording branch of Execute.
  void RecordFromLine();
  HWAVEIN StartRecording(int deviceID);
  LRESULT WaveWndProc(UINT message, WPARAM wParam, LPARAM lParam);
  int WriteWaveBuffer(const char* fileName, WAVEHDR* header, bool last);

  int FSoundMode = smNone;
  // Written by the worker once (rsRecording) and afterwards only on the
  // window's thread; the worker polls it.
  std::atomic<int> FRecordState{rsIdle};
  int FMaxBuffers = 0;
  // How many detector answers in a row must be silence before the
  // recording ends, and how many have been so far.
  long FQuietBytes = 0;
  long FQuietRun = 0;
  int FBuffersReceived = 0;
  int FSecondsRecorded = 0;
  HCALL FCall = 0;
  HWAVEIN FWaveIn = 0;
  WAVEHDR* FInHeaders[kMaxRecordBuffers] = {};
  HGLOBAL FInMemory[kMaxRecordBuffers] = {};
  DWORD FBytesWritten = 0;
  int FWaveInDeviceID = 0;
  char FErrorTextBuffer[4096] = {};
  AnsiString FErrorText;
  bool FSetupDone = false;
  std::atomic<bool> FRunning{true};
  bool FSucceeded = false;
  AnsiString FSoundFile;
  HLINE FLine = 0;
  HWND FWindow = 0;
  HANDLE FOutFile = 0;
  // Whether FOutFile's open made the file, rather than emptying one that
  // was there: only such a file may be taken away again.
  bool FCreatedFile = false;
  // A stop that came while the worker was still starting the input: the
  // worker passes it to the window's thread once the input runs, so a call
  // that ends during the beep does not leave the recording running.
  std::atomic<bool> FStopAsked{false};
  // Written by the worker as the sound goes, read by SoFar.
  std::atomic<std::uint64_t> FPlayTotalBytes{0};
  std::atomic<std::uint64_t> FPlayedBytes{0};
  std::atomic<std::uint32_t> FPlayBytesPerSec{0};
  // When the input started, in steady-clock milliseconds; 0 before.
  std::atomic<std::int64_t> FRecordStartMs{0};
};

namespace sound {
// The time base of a recording's progress.
std::int64_t SteadyNowMs();
}  // namespace sound

// Posted to FWindow by the worker to carry such a stop over.
constexpr UINT WM_TMK_STOPINPUT = WM_APP + 0x3F00;
