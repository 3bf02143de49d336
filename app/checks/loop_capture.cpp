#include "app/checks/loop_capture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "audio/wave.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"

namespace checks {
namespace {

const WAVEFORMATEX kLineFormat = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
constexpr std::size_t kSamplesPerMs = 8;
// Buffers of 100 ms: a call that ends mid-test loses at most that much of
// what was already heard.
constexpr std::size_t kInBufferSamples = 800;
// How often the call's state is looked at when nothing else wakes the wait.
constexpr DWORD kPollMs = 50;
// Beyond its own length a capture may take this long: a busy machine's wave
// clock runs late by a few hundred milliseconds, never by seconds.
constexpr int kSlackMs = 3000;

std::optional<UINT> WaveDevice(HLINE line, const char* deviceClass) {
  alignas(VARSTRING) unsigned char bytes[1024] = {};
  auto* record = reinterpret_cast<VARSTRING*>(bytes);
  record->dwTotalSize = sizeof bytes;
  if (lineGetID(line, 0, 0, LINECALLSELECT_LINE, record, deviceClass) != 0) return std::nullopt;
  UINT id = 0;
  if (record->dwStringOffset + sizeof id > sizeof bytes) return std::nullopt;
  std::memcpy(&id, bytes + record->dwStringOffset, sizeof id);
  return id;
}

bool Connected(HCALL call) {
  alignas(LINECALLSTATUS) unsigned char bytes[1024] = {};
  auto* status = reinterpret_cast<LINECALLSTATUS*>(bytes);
  status->dwTotalSize = sizeof bytes;
  return lineGetCallStatus(call, status) == 0 && status->dwCallState == LINECALLSTATE_CONNECTED;
}

std::string OutText(MMRESULT r) {
  char text[256] = {};
  waveOutGetErrorText(r, text, sizeof text);
  return text;
}
std::string InText(MMRESULT r) {
  char text[256] = {};
  waveInGetErrorText(r, text, sizeof text);
  return text;
}

void DrainQueue() {
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

std::string Seconds(std::size_t samples) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / 8000.0);
  return text;
}

}  // namespace

LoopCaptureResult LoopCapture(HLINE line, HCALL call, std::span<const std::int16_t> samples,
                              const LoopCaptureOptions& options) {
  LoopCaptureResult result;
  if (samples.empty()) {
    result.error = "nothing to play";
    return result;
  }
  const std::optional<UINT> outId = WaveDevice(line, "wave/out");
  const std::optional<UINT> inId = WaveDevice(line, "wave/in");
  if (!outId || !inId) {
    result.error = "the line has no wave devices";
    return result;
  }
  const std::size_t total = samples.size() + static_cast<std::size_t>(std::max(options.tailMs, 0)) * kSamplesPerMs;
  const std::size_t inCount = (total + kInBufferSamples - 1) / kInBufferSamples;
  std::vector<std::int16_t> heard(inCount * kInBufferSamples);
  std::vector<std::int16_t> said(samples.begin(), samples.end());
  std::vector<WAVEHDR> inHeaders(inCount);
  WAVEHDR outHeader{};

  // Counted by whichever pump dispatches them: this wait's, or one a
  // command run meanwhile spins; the window goes before this frame does.
  std::size_t inDone = 0;
  const HWND window = AllocateHWnd([&](UINT message, WPARAM, LPARAM) {
    if (message == MM_WIM_DATA) ++inDone;
    return LRESULT{0};
  });
  const auto callback = static_cast<DWORD_PTR>(window);
  HWAVEIN in = 0;
  HWAVEOUT out = 0;
  std::size_t preparedIn = 0;
  bool preparedOut = false;

  auto start = [&]() -> std::string {
    if (MMRESULT r = waveInOpen(&in, *inId, &kLineFormat, callback, 0, CALLBACK_WINDOW))
      return "the line's input did not open: " + InText(r);
    for (std::size_t i = 0; i < inCount; ++i) {
      inHeaders[i].lpData = reinterpret_cast<char*>(heard.data() + i * kInBufferSamples);
      inHeaders[i].dwBufferLength = static_cast<DWORD>(kInBufferSamples * 2);
      if (MMRESULT r = waveInPrepareHeader(in, &inHeaders[i], sizeof(WAVEHDR)))
        return "the line's input took no buffer: " + InText(r);
      ++preparedIn;
      if (MMRESULT r = waveInAddBuffer(in, &inHeaders[i], sizeof(WAVEHDR)))
        return "the line's input took no buffer: " + InText(r);
    }
    if (MMRESULT r = waveOutOpen(&out, *outId, &kLineFormat, callback, 0, CALLBACK_WINDOW))
      return "the line's output did not open: " + OutText(r);
    outHeader.lpData = reinterpret_cast<char*>(said.data());
    outHeader.dwBufferLength = static_cast<DWORD>(said.size() * 2);
    if (MMRESULT r = waveOutPrepareHeader(out, &outHeader, sizeof outHeader))
      return "the line's output took no buffer: " + OutText(r);
    preparedOut = true;
    // Back to back, so the recording's first sample is (to within a slice
    // of the wave clock) the moment the first sample went out.
    if (MMRESULT r = waveInStart(in)) return "the line's input did not start: " + InText(r);
    if (MMRESULT r = waveOutWrite(out, &outHeader, sizeof outHeader))
      return "the line's output did not play: " + OutText(r);
    return {};
  };

  result.error = start();
  bool callEnded = false;
  if (result.error.empty()) {
    const HANDLE queue = platform::QueueEventForCurrentThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total / kSamplesPerMs) +
                          std::chrono::milliseconds(kSlackMs);
    while (inDone < inCount) {
      if (!Connected(call)) {
        callEnded = true;
        break;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        result.error = "the line's audio stalled";
        break;
      }
      WaitForSingleObject(queue, static_cast<DWORD>(std::min<long long>(left, kPollMs)));
      if (options.serve)
        options.serve();
      else
        DrainQueue();
    }
  }

  if (out != 0) {
    waveOutReset(out);
    if (preparedOut) waveOutUnprepareHeader(out, &outHeader, sizeof outHeader);
    waveOutClose(out);
  }
  std::size_t recordedBytes = 0;
  if (in != 0) {
    // Hands back the buffer being filled with what it holds so far.
    waveInReset(in);
    for (std::size_t i = 0; i < preparedIn; ++i) {
      recordedBytes += inHeaders[i].dwBytesRecorded;
      waveInUnprepareHeader(in, &inHeaders[i], sizeof(WAVEHDR));
    }
    waveInClose(in);
  }
  DeallocateHWnd(window);
  // The buffers fill in turn, so what was recorded is one stretch from the start.
  heard.resize(std::min(heard.size(), recordedBytes / 2));
  if (callEnded) result.error = "the call ended " + Seconds(heard.size()) + " into the test of " + Seconds(total);
  heard.resize(std::min(heard.size(), total));
  result.recorded = std::move(heard);
  return result;
}

}  // namespace checks
