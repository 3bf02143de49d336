// The wave devices of a call on a SIP line, and a pump for the window
// messages through which they report, for tests that play and record.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "audio/wave.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "telephony/tapi.h"

namespace siptest {

// The line format: what a SIP line's wave devices carry.
constexpr WAVEFORMATEX kLineFormat{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

// The wave device of a class on the call, or on the line with
// LINECALLSELECT_LINE; none while the line has no audio.
inline std::optional<UINT> WaveOf(DWORD handle, const char* deviceClass, DWORD select = LINECALLSELECT_CALL) {
  std::vector<BYTE> bytes(1024);
  auto* record = reinterpret_cast<VARSTRING*>(bytes.data());
  record->dwTotalSize = static_cast<DWORD>(bytes.size());
  const bool onLine = select == LINECALLSELECT_LINE;
  if (lineGetID(onLine ? handle : 0, 0, onLine ? 0 : handle, select, record, deviceClass) != 0) return std::nullopt;
  UINT id = 0;
  std::memcpy(&id, bytes.data() + record->dwStringOffset, sizeof id);
  return id;
}

// Runs the window messages of this thread until `done` accepts one; false
// when none did within the bound.
inline bool PumpUntil(const std::function<bool(const MSG&)>& done, int boundMs) {
  const HANDLE queue = platform::QueueEventForCurrentThread();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if (done(msg)) return true;
      DispatchMessage(&msg);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    WaitForSingleObject(queue, static_cast<DWORD>(left.count()));
  }
}

inline bool PumpUntil(UINT message, int boundMs) {
  return PumpUntil([message](const MSG& msg) { return msg.message == message; }, boundMs);
}

}  // namespace siptest
