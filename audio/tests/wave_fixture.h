// Wave devices for tests: a sink that keeps what it hears, a source that
// counts up one per sample so order and gaps show, and a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/wave.h"
#include "audio/wave_clock.h"
#include "audio/wave_devices.h"

class HeardSink : public audio::WaveSink {
 public:
  bool Usable() const override { return usable; }
  std::uint64_t CallId() const override { return usable ? call.load() : 0; }
  void Play(std::span<const std::int16_t> samples) override {
    std::lock_guard lock(mu);
    heard.insert(heard.end(), samples.begin(), samples.end());
  }
  std::vector<std::int16_t> Heard() {
    std::lock_guard lock(mu);
    return heard;
  }
  std::atomic<bool> usable{true};
  std::atomic<std::uint64_t> call{1};  // a new value: another call took the line
  std::mutex mu;
  std::vector<std::int16_t> heard;
};

class CountingSource : public audio::WaveSource {
 public:
  bool Usable() const override { return usable; }
  void Record(std::span<std::int16_t> samples) override {
    for (auto& s : samples) s = next++;
  }
  std::atomic<bool> usable{true};
  std::int16_t next = 1;  // only the clock's thread touches it
};

constexpr WAVEFORMATEX kLineFormat{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

// A buffer header with its own memory.
struct Buffer {
  explicit Buffer(std::size_t bytes) : data(bytes) {
    header.lpData = data.data();
    header.dwBufferLength = static_cast<DWORD>(bytes);
  }
  Buffer(const Buffer&) = delete;
  // The device sets the flags on its clock's thread.
  DWORD Flags() { return std::atomic_ref(header.dwFlags).load(std::memory_order_acquire); }
  std::vector<char> data;
  WAVEHDR header{};
};

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio::SetWaveClock(clock);
    outId = audio::RegisterWaveOut(sink);
    inId = audio::RegisterWaveIn(source);
  }
  void TearDown() override {
    audio::UnregisterWaveOut(outId);
    audio::UnregisterWaveIn(inId);
    audio::SetWaveClock(nullptr);
  }
  void Advance(int ms) { clock->Advance(std::chrono::milliseconds(ms)); }

  std::shared_ptr<audio::ManualWaveClock> clock = std::make_shared<audio::ManualWaveClock>();
  std::shared_ptr<HeardSink> sink = std::make_shared<HeardSink>();
  std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
  UINT outId = 0;
  UINT inId = 0;
};
