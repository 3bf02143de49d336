// What judging a long call costs: a 10-minute reference found in a
// 10-minute-and-more recording of it (0.8 s late, 6 dB down, noise at 30 dB,
// a few frames lost), both at 8 kHz. Aim: under one second on one core, and
// the peak memory under ten times the two files' sample data.
//
// Counters: `data_MB` the two files' 16-bit sample data; `peak_MB` how far
// the process's peak resident size rose above where it stood before the
// comparison (the kernel's high-water mark is reset first); `peak_ratio`
// the one over the other. "ReadAndCompare" is the tool's whole job, both
// files read from disk as well.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "audio/compare/audio_compare.h"
#include "audio/compare/tests/test_signals.h"

namespace {

constexpr int kRate = 8000;
constexpr double kSeconds = 600;

struct Pair {
  audio::compare::Signal reference, recording;
  std::string referencePath, recordingPath;
  std::filesystem::path folder;

  ~Pair() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

void Fill(Pair& p) {
  p.reference = test_signals::Speech(kRate, kSeconds, 3);
  std::vector<float>& rec = p.recording.samples;
  rec.assign(static_cast<std::size_t>(0.8 * kRate), 0.0f);
  for (const float v : p.reference.samples) rec.push_back(v * 0.5f);
  rec.resize(rec.size() + kRate, 0.0f);
  for (std::size_t f = 1000; f < 30000; f += 3000)
    std::fill_n(rec.begin() + static_cast<long>(0.8 * kRate + f * 160), 160, 0.0f);
  test_signals::AddNoise(rec, 0.25 * test_signals::Power(p.reference.samples) / 1000, 9);

  std::string pattern = std::filesystem::temp_directory_path() / "audio-compare-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  p.folder = pattern;
  p.referencePath = p.folder / "reference.wav";
  p.recordingPath = p.folder / "recording.wav";
  std::ofstream(p.referencePath, std::ios::binary) << test_signals::Pcm16Wav(p.reference.samples, kRate);
  std::ofstream(p.recordingPath, std::ios::binary) << test_signals::Pcm16Wav(rec, kRate);
}

const Pair& Signals() {
  static Pair pair;
  static const bool filled = (Fill(pair), true);
  (void)filled;
  return pair;
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

// The high-water mark starts again from the present size, once the memory
// an earlier run freed is given back: kept, it would hide this run's use.
void ResetPeak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Work>
void Measure(benchmark::State& state, Work&& work) {
  const Pair& p = Signals();
  double peakKb = 0;
  bool found = true;
  double lost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    state.ResumeTiming();
    const audio::compare::Report report = work(p);
    benchmark::DoNotOptimize(report);
    state.PauseTiming();
    peakKb = std::max(peakKb, static_cast<double>(StatusKb("VmHWM:") - before));
    found = found && report.found;
    lost = static_cast<double>(report.lostFrames);
    state.ResumeTiming();
  }
  const double dataBytes = 2.0 * static_cast<double>(p.reference.samples.size() + p.recording.samples.size());
  state.counters["data_MB"] = dataBytes / 1e6;
  state.counters["peak_MB"] = peakKb * 1024 / 1e6;
  state.counters["peak_ratio"] = peakKb * 1024 / dataBytes;
  state.counters["lost"] = lost;  // of the ten zeroed, those in the reference's sound
  if (!found) state.SkipWithError("the reference was not found");
}

void Compare(benchmark::State& state) {
  Measure(state, [](const Pair& p) { return audio::compare::Compare(p.reference, p.recording); });
}
BENCHMARK(Compare)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadAndCompare(benchmark::State& state) {
  Measure(state, [](const Pair& p) {
    std::string error;
    const auto reference = audio::compare::ReadWav(p.referencePath, error);
    const auto recording = audio::compare::ReadWav(p.recordingPath, error);
    if (!reference || !recording) return audio::compare::Report{};
    return audio::compare::Compare(*reference, *recording);
  });
}
BENCHMARK(ReadAndCompare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
