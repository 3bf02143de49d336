#include "telephony/sim/sim_audio.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/fax_tone_detector.h"
#include "audio/wave_devices.h"
#include "audio/wave_mapper.h"
#include "platform/error.h"
#include "telephony/detected_tone.h"
#include "telephony/sim/wave_file.h"

namespace telephony::sim {

namespace {

// One reader's queue of the far end's speech: what it was given to say
// first, then what is left of its script.
struct Stream {
  std::deque<std::int16_t> said;
  std::deque<std::int16_t> scripted;

  std::size_t Take(std::span<std::int16_t> samples) {
    std::size_t i = 0;
    for (auto* queue : {&said, &scripted}) {
      for (; i < samples.size() && !queue->empty(); ++i) {
        samples[i] = queue->front();
        queue->pop_front();
      }
    }
    return i;
  }
  bool Empty() const { return said.empty() && scripted.empty(); }
};

struct Voice {
  Stream recorder;    // drained by the line's wave-in device
  Stream line;        // drained by the line's ear, step by step
  bool told = false;  // Say came while no call was connected
};

// The line's ear on one call's far end.
struct LineEar {
  CallKey call = 0;
  audio::dsp::DtmfDetector dtmf;
  audio::dsp::CallProgressDetector progress;
  audio::dsp::FaxToneDetector fax;
  int silentMs = 0;  // of exact silence at the end of what it heard
};

// The far end's ear on one call.
struct FarEar {
  CallKey call = 0;
  audio::dsp::DtmfDetector dtmf;
  audio::dsp::CallProgressDetector progress;
  std::string fresh;          // digits begun since the last step, for a voice menu
  std::uint64_t digitAt = 0;  // where the digit sounding began, in samples heard
  std::uint64_t fed = 0;      // samples heard so far
};

// Long enough that no tone a detector is following is still under way, so
// the ear may rest and start afresh when the far end speaks again.
constexpr int kRestAfterSilenceMs = 1000;

}  // namespace

// The levels each way on a device's calls, for the bench's level display.
struct DeviceLevels {
  audio::LevelMeter sent;   // played into the call, and the digits the line sends
  audio::LevelMeter heard;  // the far end's speech as the line's ear takes it
};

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
  std::map<DWORD, std::unique_ptr<LineEar>> lineEars;
  std::map<DWORD, std::unique_ptr<FarEar>> farEars;
  // Made as the devices are added, so the audio path only looks them up.
  std::map<DWORD, std::shared_ptr<DeviceLevels>> levels;
  Spoken spoken;
  Clock clock;

  CallKey Connected(DWORD device) {
    std::lock_guard lock(mu);
    return connected ? connected(device) : 0;
  }

  // Both call the provider with mu held, as Connected does, so that it
  // cannot go away in between; the provider never calls the audio with a
  // lock of its own held.
  double Now() {
    std::lock_guard lock(mu);
    return clock ? clock() : 0;
  }

  void Told(DWORD device) {
    std::lock_guard lock(mu);
    if (spoken) spoken(device);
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

  // Under mu. What the far end hears of a connected call: kept from its
  // start, and listened to for digits and tones.
  void Hear(DWORD device, CallKey call, std::span<const std::int16_t> samples, double atMs) {
    HeardCall& heard = HeardOf(device, call);
    // The start is what is kept: it is what a test of a played prompt looks
    // at, its samples stay where the call's clock put them, and a call that
    // runs on costs nothing more once it is full.
    const std::size_t room = heardSamples - std::min(heardSamples, heard.samples.size());
    const std::size_t taken = std::min(room, samples.size());
    heard.samples.insert(heard.samples.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken < samples.size()) heard.cut = true;
    Listen(device, call, samples, atMs);
  }

  // Under mu. The far end's detectors; what they find is kept with the call.
  void Listen(DWORD device, CallKey call, std::span<const std::int16_t> samples, double atMs) {
    auto& ear = farEars[device];
    if (!ear || ear->call != call) {
      ear = std::make_unique<FarEar>();
      ear->call = call;
    }
    HeardCall& heard = HeardOf(device, call);
    // atMs is when these samples began; an event is stamped where in them it fell.
    const std::uint64_t base = ear->fed;
    ear->fed += samples.size();
    auto when = [&](std::uint64_t at) {
      return atMs + static_cast<double>(at > base ? at - base : 0) * 1000.0 / audio::kLineSampleRate;
    };
    for (const auto& event : ear->dtmf.Feed(samples)) {
      if (event.edge == audio::dsp::ToneEdge::Start) {
        if (ear->fresh.size() < 256) ear->fresh += event.tone;
        if (heard.digits.size() < kMaxHeardSignals)
          heard.digits.push_back(HeardDigit{event.tone, when(event.at), 0, false});
        ear->digitAt = event.at;
      } else if (!heard.digits.empty() && !heard.digits.back().ended && heard.digits.back().digit == event.tone) {
        heard.digits.back().ended = true;
        heard.digits.back().ms = static_cast<int>((event.at - ear->digitAt) * 1000 / audio::kLineSampleRate);
      }
    }
    for (const auto& event : ear->progress.Feed(samples)) {
      if (event.edge == audio::dsp::ToneEdge::Start && heard.tones.size() < kMaxHeardSignals)
        heard.tones.push_back(HeardToneAt{telephony::HeardToneOf(event.tone), when(event.at)});
    }
  }
};

namespace {

class Ear final : public audio::WaveSink {
 public:
  Ear(std::shared_ptr<SimAudio::Shared> shared, DWORD device, std::shared_ptr<DeviceLevels> levels)
      : shared_(std::move(shared)), device_(device), levels_(std::move(levels)) {}
  bool Usable() const override { return shared_->Connected(device_) != 0; }
  std::uint64_t CallId() const override { return shared_->Connected(device_); }
  void Play(std::span<const std::int16_t> samples) override {
    const CallKey call = shared_->Connected(device_);
    if (call == 0) return;  // played after the far end hung up: nobody hears it
    const double now = shared_->Now();
    levels_->sent.Feed(samples);
    std::lock_guard lock(shared_->mu);
    shared_->Hear(device_, call, samples, now);
  }
  const audio::LevelMeter* SentLevel() const override { return &levels_->sent; }

 private:
  const std::shared_ptr<SimAudio::Shared> shared_;
  const DWORD device_;
  const std::shared_ptr<DeviceLevels> levels_;
};

class Mouth final : public audio::WaveSource {
 public:
  Mouth(std::shared_ptr<SimAudio::Shared> shared, DWORD device, std::shared_ptr<DeviceLevels> levels)
      : shared_(std::move(shared)), device_(device), levels_(std::move(levels)) {}
  bool Usable() const override { return shared_->Connected(device_) != 0; }
  // Fed by the line's ear rather than by Record: the far end is heard
  // whether or not anyone records, and a recording hears the same speech.
  const audio::LevelMeter* HeardLevel() const override { return &levels_->heard; }
  void Record(std::span<std::int16_t> samples) override {
    std::lock_guard lock(shared_->mu);
    std::size_t i = shared_->voices[device_].recorder.Take(samples);
    for (; i < samples.size(); ++i) samples[i] = 0;
  }

 private:
  const std::shared_ptr<SimAudio::Shared> shared_;
  const DWORD device_;
  const std::shared_ptr<DeviceLevels> levels_;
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
  std::shared_ptr<DeviceLevels> levels;
  {
    std::lock_guard lock(shared_->mu);
    auto& slot = shared_->levels[device];
    if (!slot) slot = std::make_shared<DeviceLevels>();
    levels = slot;
  }
  if (info.waveOut != kNoWaveDevice) {
    info.waveOut = audio::RegisterWaveOut(std::make_shared<Ear>(shared_, device, levels));
    outs_.push_back(info.waveOut);
  }
  if (info.waveIn != kNoWaveDevice) {
    info.waveIn = audio::RegisterWaveIn(std::make_shared<Mouth>(shared_, device, levels));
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
  shared_->spoken = nullptr;
  shared_->clock = nullptr;
}

void SimAudio::SetHooks(Spoken spoken, Clock clock) {
  std::lock_guard lock(shared_->mu);
  shared_->spoken = std::move(spoken);
  shared_->clock = std::move(clock);
}

void SimAudio::CallConnected(DWORD device, CallKey call, std::vector<std::int16_t> speech) {
  std::lock_guard lock(shared_->mu);
  Voice& voice = shared_->voices[device];
  // Samples already given to say win over the script even when they were
  // given in the moment between the connection and this report.
  const bool script = !voice.told && voice.recorder.said.empty();
  for (Stream* stream : {&voice.recorder, &voice.line}) {
    stream->scripted.clear();
    if (script) stream->scripted.assign(speech.begin(), speech.end());
  }
  voice.told = false;
  shared_->HeardOf(device, call);
}

std::string SimAudio::CallEnded(DWORD device, CallKey call) {
  std::vector<std::int16_t> samples;
  std::string path;
  {
    std::lock_guard lock(shared_->mu);
    Voice& voice = shared_->voices[device];
    voice.recorder.scripted.clear();
    voice.line.scripted.clear();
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
  {
    std::lock_guard lock(shared_->mu);
    Voice& voice = shared_->voices[device];
    if (call == 0) voice.told = true;
    for (Stream* stream : {&voice.recorder, &voice.line}) {
      stream->scripted.clear();
      stream->said.insert(stream->said.end(), samples.begin(), samples.end());
    }
  }
  if (call != 0) shared_->Told(device);
}

bool SimAudio::SayNow(DWORD device, std::vector<std::int16_t> samples) {
  if (shared_->Connected(device) == 0) return false;
  {
    std::lock_guard lock(shared_->mu);
    Voice& voice = shared_->voices[device];
    for (Stream* stream : {&voice.recorder, &voice.line}) {
      stream->scripted.clear();
      stream->said.assign(samples.begin(), samples.end());
    }
  }
  shared_->Told(device);
  return true;
}

bool SimAudio::Interject(DWORD device, std::vector<std::int16_t> samples) {
  if (shared_->Connected(device) == 0) return false;
  {
    std::lock_guard lock(shared_->mu);
    Voice& voice = shared_->voices[device];
    for (Stream* stream : {&voice.recorder, &voice.line})
      stream->said.insert(stream->said.begin(), samples.begin(), samples.end());
  }
  shared_->Told(device);
  return true;
}

SimAudio::Step SimAudio::Advance(DWORD device, CallKey call, std::span<const std::int16_t> sent, bool sentEnded,
                                 double atMs) {
  Step step;
  std::lock_guard lock(shared_->mu);
  DeviceLevels* levels = nullptr;
  if (auto it = shared_->levels.find(device); it != shared_->levels.end()) levels = it->second.get();
  if (!sent.empty()) {
    shared_->Hear(device, call, sent, atMs);
    if (levels) levels->sent.Feed(sent);
  }
  if (sentEnded) {
    // The last digit's end is found some way into the silence after it.
    const std::vector<std::int16_t> silence(audio::kLineSampleRate / 10, 0);
    shared_->Listen(device, call, silence, atMs + static_cast<double>(sent.size()) * 1000.0 / audio::kLineSampleRate);
  }
  if (auto& far = shared_->farEars[device]; far && far->call == call) step.farEnd = std::exchange(far->fresh, {});

  Stream& stream = shared_->voices[device].line;
  auto& ear = shared_->lineEars[device];
  if (!ear || ear->call != call) {
    ear = std::make_unique<LineEar>();
    ear->call = call;
  }
  std::vector<std::int16_t> samples(static_cast<std::size_t>(audio::kLineSampleRate) * kStepMs / 1000, 0);
  const std::size_t said = stream.Take(samples);
  if (levels) levels->heard.Feed(samples);
  step.said = stream.Empty();
  if (said == 0 && ear->silentMs >= kRestAfterSilenceMs) {
    step.quiet = true;
    return step;
  }
  if (said > 0 && ear->silentMs >= kRestAfterSilenceMs) {
    // Rested: whatever the detectors followed is long over.
    ear = std::make_unique<LineEar>();
    ear->call = call;
  }
  const bool silent = std::all_of(samples.begin(), samples.end(), [](std::int16_t v) { return v == 0; });
  ear->silentMs = silent ? ear->silentMs + kStepMs : 0;
  for (const auto& event : ear->dtmf.Feed(samples)) {
    step.heard.push_back(
        LineHeard{event.edge == audio::dsp::ToneEdge::Start ? LineHeard::Kind::DigitStart : LineHeard::Kind::DigitEnd,
                  event.tone});
  }
  for (const auto& event : ear->progress.Feed(samples)) {
    if (event.edge == audio::dsp::ToneEdge::Start)
      step.heard.push_back(LineHeard{LineHeard::Kind::Tone, 0, telephony::HeardToneOf(event.tone)});
  }
  for (const auto& event : ear->fax.Feed(samples)) {
    if (event.edge == audio::dsp::ToneEdge::Start)
      step.heard.push_back(LineHeard{LineHeard::Kind::Tone, 0, telephony::HeardToneOf(event.tone)});
  }
  step.quiet = step.said && ear->silentMs >= kRestAfterSilenceMs;
  return step;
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
