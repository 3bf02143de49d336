#include "telephony/sim/sim_audio.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "audio/wave_devices.h"

namespace telephony::sim {

// Outlives the provider while a wave device is still open, so the devices
// hold this rather than the provider.
struct SimAudio::Shared {
  std::mutex mu;
  ConnectedCall connected;  // empty once the provider has gone
  std::map<DWORD, std::vector<std::pair<CallKey, std::vector<std::int16_t>>>> heard;
  std::map<DWORD, std::deque<std::int16_t>> speech;

  CallKey Connected(DWORD device) {
    std::lock_guard lock(mu);
    return connected ? connected(device) : 0;
  }
};

namespace {

class Ear final : public audio::WaveSink {
 public:
  Ear(std::shared_ptr<SimAudio::Shared> shared, DWORD device) : shared_(std::move(shared)), device_(device) {}
  bool Usable() const override { return shared_->Connected(device_) != 0; }
  void Play(std::span<const std::int16_t> samples) override {
    const CallKey call = shared_->Connected(device_);
    if (call == 0) return;  // played after the far end hung up: nobody hears it
    std::lock_guard lock(shared_->mu);
    auto& calls = shared_->heard[device_];
    if (calls.empty() || calls.back().first != call) calls.emplace_back(call, std::vector<std::int16_t>{});
    calls.back().second.insert(calls.back().second.end(), samples.begin(), samples.end());
  }

 private:
  const std::shared_ptr<SimAudio::Shared> shared_;
  const DWORD device_;
};

class Mouth final : public audio::WaveSource {
 public:
  Mouth(std::shared_ptr<SimAudio::Shared> shared, DWORD device) : shared_(std::move(shared)), device_(device) {}
  bool Usable() const override { return shared_->Connected(device_) != 0; }
  void Record(std::span<std::int16_t> samples) override {
    std::lock_guard lock(shared_->mu);
    auto& queue = shared_->speech[device_];
    std::size_t i = 0;
    for (; i < samples.size() && !queue.empty(); ++i) {
      samples[i] = queue.front();
      queue.pop_front();
    }
    for (; i < samples.size(); ++i) samples[i] = 0;
  }

 private:
  const std::shared_ptr<SimAudio::Shared> shared_;
  const DWORD device_;
};

}  // namespace

SimAudio::SimAudio(ConnectedCall connected) : shared_(std::make_shared<Shared>()) {
  shared_->connected = std::move(connected);
}

SimAudio::~SimAudio() { RemoveAll(); }

void SimAudio::AddDevice(DWORD device, LineDeviceInfo& info) {
  if (info.waveOut != kNoWaveDevice) {
    info.waveOut = audio::RegisterWaveOut(std::make_shared<Ear>(shared_, device));
    outs_.push_back(info.waveOut);
  }
  if (info.waveIn != kNoWaveDevice) {
    info.waveIn = audio::RegisterWaveIn(std::make_shared<Mouth>(shared_, device));
    ins_.push_back(info.waveIn);
  }
}

void SimAudio::RemoveAll() {
  for (UINT id : outs_) audio::UnregisterWaveOut(id);
  for (UINT id : ins_) audio::UnregisterWaveIn(id);
  outs_.clear();
  ins_.clear();
  std::lock_guard lock(shared_->mu);
  shared_->connected = nullptr;
}

void SimAudio::Say(DWORD device, std::vector<std::int16_t> samples) {
  std::lock_guard lock(shared_->mu);
  auto& queue = shared_->speech[device];
  queue.insert(queue.end(), samples.begin(), samples.end());
}

std::vector<std::vector<std::int16_t>> SimAudio::Heard(DWORD device) const {
  std::lock_guard lock(shared_->mu);
  std::vector<std::vector<std::int16_t>> out;
  if (auto it = shared_->heard.find(device); it != shared_->heard.end()) {
    for (const auto& [call, samples] : it->second) out.push_back(samples);
  }
  return out;
}

}  // namespace telephony::sim
