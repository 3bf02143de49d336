// What playing a file into a call costs the machine: the process's CPU time
// while PlayASound plays an 8 kHz file in real time into a connected call
// on the simulated line, as a share of one core (cpu_percent). The waiting
// caller and the worker should sleep through the audio, not poll it. The
// file's length comes from TELMORA_PLAY_SECONDS (default 60).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wave_clock.h"
#include "component/mkTAPI.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/sim_control.h"

namespace {

using telephony::sim::Control;

int SecondsFromEnv(int fallback) {
  const char* text = std::getenv("TELMORA_PLAY_SECONDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double WallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}

// A tone of the line's format, so the far end has something to hear.
std::string ToneFile(int seconds) {
  const std::uint32_t samples = 8000u * static_cast<std::uint32_t>(seconds);
  std::string file = "RIFF";
  Put32(file, 4 + 8 + 16 + 8 + samples * 2);
  file += "WAVEfmt ";
  Put32(file, 16);
  Put16(file, 1);
  Put16(file, 1);
  Put32(file, 8000);
  Put32(file, 16000);
  Put16(file, 2);
  Put16(file, 16);
  file += "data";
  Put32(file, samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i)
    Put16(file, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.3))));
  return file;
}

// The component with the voice modem's line open and a call answered on it.
class ConnectedLine : public TmkTAPI {
 public:
  ConnectedLine() : TmkTAPI(nullptr) {}
  ~ConnectedLine() override { CloseDevice(); }

  bool Connect() {
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD devices = 0, version = 0x00020000;
    if (lineInitializeEx(&FLineApp1, 0, nullptr, "bench", &devices, &version, &params) != 0) return false;
    if (lineOpen(FLineApp1, 0, &FLine1, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE,
                 nullptr) != 0)
      return false;
    Control::Ring(0, "Ann", "5551234");
    if (!Control::WaitIdle()) return false;
    HCALL call = 0;
    LINEMESSAGE m{};
    while (lineGetMessage(FLineApp1, &m, 0) == 0)
      if (m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_OFFERING) call = m.hDevice;
    if (call == 0 || lineAnswer(call, nullptr, 0) <= 0) return false;
    Control::Advance(200);
    return Control::WaitIdle();
  }
};

void BM_PlayCpu(benchmark::State& state) {
  TScriptedUIScope ui;
  const int seconds = SecondsFromEnv(60);
  std::string dir = (std::filesystem::temp_directory_path() / "telmora-play-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = dir + "/tone.wav";
  std::ofstream(path, std::ios::binary) << ToneFile(seconds);

  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.manualClock = true;  // the line's events wait for us; the audio runs in real time
  config.controlSocket = false;
  Control::Install(config);
  Control::WaitIdle();
  audio::SetWaveClock(nullptr);

  for (auto _ : state) {
    ConnectedLine tapi;
    if (!tapi.Connect()) {
      state.SkipWithError("no call to play into");
      break;
    }
    AnsiString error;
    const double cpu0 = CpuSeconds();
    const double wall0 = WallSeconds();
    const bool played = tapi.PlayASound(path.c_str(), &error);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = WallSeconds() - wall0;
    if (!played) {
      state.SkipWithError(("playback failed: " + error).c_str());
      break;
    }
    state.SetIterationTime(wall);
    state.counters["cpu_seconds"] = cpu;
    state.counters["wall_seconds"] = wall;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
  }
  if (ui->BoxCount() > 0) state.SkipWithError(("a box: " + std::string(ui->Boxes()[0].text.c_str())).c_str());
  Control::Reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlayCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
