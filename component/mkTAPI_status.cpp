// What Play and Record are doing now, and the call's audio levels, for a
// status display.
#include <cstring>
#include <optional>

#include "audio/wave_devices.h"
#include "component/mkTAPI.h"

namespace {

TmkTAPI::TSoundProgress ProgressOf(const mkTAPISoundThread& thread) {
  const mkTAPISoundThread::Progress soFar = thread.SoFar();
  TmkTAPI::TSoundProgress progress;
  progress.active = true;
  progress.file = thread.SoundFile();
  progress.doneMs = soFar.doneMs;
  progress.totalMs = soFar.totalMs;
  return progress;
}

// The wave device id the line gives for a device class; nothing when it
// has none.
std::optional<UINT> WaveDeviceOf(HLINE line, const char* deviceClass) {
  // Room for the id and then some: the answer is a DWORD.
  alignas(VARSTRING) unsigned char bytes[sizeof(VARSTRING) + 64] = {};
  auto* record = reinterpret_cast<VARSTRING*>(bytes);
  record->dwTotalSize = sizeof bytes;
  if (lineGetID(line, 0, 0, LINECALLSELECT_LINE, record, deviceClass) != 0) return std::nullopt;
  DWORD id = 0;
  if (record->dwStringSize < sizeof id || record->dwStringOffset + sizeof id > sizeof bytes) return std::nullopt;
  std::memcpy(&id, bytes + record->dwStringOffset, sizeof id);
  return static_cast<UINT>(id);
}

}  // namespace

TmkTAPI::TSoundProgress TmkTAPI::PlayProgress() const {
  if (FPlayingThread == nullptr || !FPlayingThread->Running()) return {};
  return ProgressOf(*FPlayingThread);
}

TmkTAPI::TSoundProgress TmkTAPI::RecordProgress() const {
  if (!FSoundThread || !FSoundThread->Running()) return {};
  return ProgressOf(*FSoundThread.get());
}

TmkTAPI::TAudioLevels TmkTAPI::AudioLevels() const {
  TAudioLevels levels;
  const HLINE line = FLine2 != 0 ? FLine2 : FLine1;
  if (line == 0) return levels;
  // The line's wave devices are where its call's audio passes; a device is
  // usable only while a call carries audio.
  if (const auto id = WaveDeviceOf(line, "wave/out")) {
    if (const auto sink = audio::FindWaveOut(*id)) {
      levels.active = levels.active || sink->Usable();
      if (const audio::LevelMeter* meter = sink->SentLevel()) levels.outDb = meter->PeakDb();
    }
  }
  if (const auto id = WaveDeviceOf(line, "wave/in")) {
    if (const auto source = audio::FindWaveIn(*id)) {
      levels.active = levels.active || source->Usable();
      if (const audio::LevelMeter* meter = source->HeardLevel()) levels.inDb = meter->PeakDb();
    }
  }
  return levels;
}
