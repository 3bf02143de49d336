#include "telephony/sim/sim_audio.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "audio/wave_devices.h"
#include "audio/wave_mapper.h"
#include "platform/error.h"
#include "telephony/sim/wave_file.h"

namespace telephony::sim {

namespace {

struct Voice {
  std::deque<std::int16_t> scripted;
  std::deque<std::int16_t> said;
  bool told = false;  // Say came while no call was connected
};

}  // namespace

// Outlives the provider while a wave device is still open, so the devices
// hold this rather than the provider.
struct SimAudio::Shared {
  std::mutex mu;
  ConnectedCall connected;  // empty once the provider has gone
  std::string heardFolder;
  std::size_t keepHeardCalls = 4;
  std::size_t heardSamples = 0;  // per call
  std::map<DWORD, std::deque<HeardCall>> heard;
  std::map<DWORD, Voice> voices;

  CallKey Connected(DWORD device) {
    std::lock_guard lock(mu);
    return connected ? connected(device) : 0;
  }

  // Under mu.
  HeardCall& HeardOf(DWORD device, CallKey call) {
    auto& calls = heard[device];
    for (auto& entry : calls) {
      if (entry.call == call) return entry;
    }
    calls.push_back(HeardCall{call});
    while (calls.size() > keepHeardCalls) calls.pop_front();
    return calls.back();
  }
};

namespace {

class Ear final : public audio::WaveSink {
 public:
  Ear(std::shared_ptr<SimAudio::Shared> shared, DWORD device) : shared_(std::move(shared)), device_(device) {}
  bool Usable() const override { return shared_->Connected(device_) != 0; }
  std::uint64_t CallId() const override { return shared_->Connected(device_); }
  void Play(std::span<const std::int16_t> samples) override {
    const CallKey call = shared_->Connected(device_);
    if (call == 0) return;  // played after the far end hung up: nobody hears it
    std::lock_guard lock(shared_->mu);
    SimAudio::HeardCall& heard = shared_->HeardOf(device_, call);
    // The start is what is kept: it is what a test of a played prompt looks
    // at, its samples stay where the call's clock put them, and a call that
    // runs on costs nothing more once it is full.
    const std::size_t room = shared_->heardSamples - std::min(shared_->heardSamples, heard.samples.size());
    const std::size_t taken = std::min(room, samples.size());
    heard.samples.insert(heard.samples.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken < samples.size()) heard.cut = true;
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
    Voice& voice = shared_->voices[device_];
    std::size_t i = 0;
    for (auto* queue : {&voice.said, &voice.scripted}) {
      for (; i < samples.size() && !queue->empty(); ++i) {
        samples[i] = queue->front();
        queue->pop_front();
      }
    }
    for (; i < samples.size(); ++i) samples[i] = 0;
  }

 private:
  const std::shared_ptr<SimAudio::Shared> shared_;
  const DWORD device_;
};

std::string HeardFileName(DWORD device, CallKey call) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return "heard-device" + std::to_string(device) + "-" + stamp + "-call" + std::to_string(call) + ".wav";
}

}  // namespace

SimAudio::SimAudio(ConnectedCall connected, std::string heardFolder, int keepHeardCalls, int heardSeconds)
    : shared_(std::make_shared<Shared>()) {
  shared_->connected = std::move(connected);
  shared_->heardFolder = std::move(heardFolder);
  shared_->keepHeardCalls = keepHeardCalls > 0 ? static_cast<std::size_t>(keepHeardCalls) : 1;
  shared_->heardSamples = static_cast<std::size_t>(heardSeconds > 0 ? heardSeconds : 1) * audio::kLineSampleRate;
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

void SimAudio::CallConnected(DWORD device, CallKey call, std::vector<std::int16_t> speech) {
  std::lock_guard lock(shared_->mu);
  Voice& voice = shared_->voices[device];
  voice.scripted.clear();
  // Samples already given to say win over the script even when they were
  // given in the moment between the connection and this report.
  if (!voice.told && voice.said.empty()) voice.scripted.assign(speech.begin(), speech.end());
  voice.told = false;
  shared_->HeardOf(device, call);
}

std::string SimAudio::CallEnded(DWORD device, CallKey call) {
  std::vector<std::int16_t> samples;
  std::string path;
  {
    std::lock_guard lock(shared_->mu);
    shared_->voices[device].scripted.clear();
    HeardCall& heard = shared_->HeardOf(device, call);
    if (heard.ended) return {};
    heard.ended = true;
    if (shared_->heardFolder.empty()) return {};
    samples = heard.samples;
    path = (std::filesystem::path(shared_->heardFolder) / HeardFileName(device, call)).string();
  }
  try {
    std::error_code ignored;
    std::filesystem::create_directories(shared_->heardFolder, ignored);
    WriteWaveFile(path, samples);
  } catch (const platform::Error& error) {
    return error.what();
  }
  std::lock_guard lock(shared_->mu);
  for (auto& entry : shared_->heard[device]) {
    if (entry.call == call) entry.savedTo = path;
  }
  return {};
}

void SimAudio::Say(DWORD device, std::vector<std::int16_t> samples) {
  const CallKey call = shared_->Connected(device);
  std::lock_guard lock(shared_->mu);
  Voice& voice = shared_->voices[device];
  voice.scripted.clear();
  if (call == 0) voice.told = true;
  voice.said.insert(voice.said.end(), samples.begin(), samples.end());
}

bool SimAudio::SayNow(DWORD device, std::vector<std::int16_t> samples) {
  if (shared_->Connected(device) == 0) return false;
  std::lock_guard lock(shared_->mu);
  Voice& voice = shared_->voices[device];
  voice.scripted.clear();
  voice.said.assign(samples.begin(), samples.end());
  return true;
}

std::vector<std::vector<std::int16_t>> SimAudio::Heard(DWORD device) const {
  std::lock_guard lock(shared_->mu);
  std::vector<std::vector<std::int16_t>> out;
  if (auto it = shared_->heard.find(device); it != shared_->heard.end()) {
    for (const HeardCall& call : it->second) {
      if (!call.samples.empty()) out.push_back(call.samples);
    }
  }
  return out;
}

SimAudio::HeardCall SimAudio::LastHeard(DWORD device) const {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->heard.find(device);
  return it == shared_->heard.end() || it->second.empty() ? HeardCall{} : it->second.back();
}

}  // namespace telephony::sim
