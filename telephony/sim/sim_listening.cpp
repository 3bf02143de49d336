// Digits and tones both ways: the line's ear on the far end's speech, the
// far end's ear on what the line plays and sends, and what the line sends.
//
// A connected call is listened to in steps of SimAudio::kStepMs on the
// provider's clock, whether or not the line records, for as long as the far
// end has something to say, the line something to send or a voice menu
// something to wait for; then the steps rest until the far end is given
// something new (SimAudio's Spoken hook) or the line sends again.
#include <algorithm>

#include "audio/wave_mapper.h"
#include "platform/os/kernel.h"
#include "telephony/sim/names.h"
#include "telephony/sim/sim_provider.h"

namespace telephony::sim {
namespace {

constexpr std::size_t kStepSamples = audio::kLineSampleRate * SimAudio::kStepMs / 1000;
// The longest run of digits a log line shows.
constexpr std::size_t kLoggedDigits = 64;

}  // namespace

SimProvider::FarCall* SimProvider::ConnectedOn(DWORD device) {
  for (auto& [key, call] : calls_) {
    if (call.device == device && call.phase == Phase::Connected) return &call;
  }
  return nullptr;
}

void SimProvider::Listen(FarCall& call) {
  ++call.wakes;
  if (call.listening) return;
  call.listening = true;
  Later(SimAudio::kStepMs, [this, key = call.key, epoch = call.epoch](Emits& out) { ListenStep(key, epoch, {}, out); });
}

void SimProvider::ListenStep(CallKey key, std::uint64_t epoch, const Earful& last, Emits& out) {
  FarCall* call = Find(key, epoch);
  if (!call || call->phase != Phase::Connected) return;
  MenuHears(*call, last, out);
  if (call->phase != Phase::Connected) return;  // the menu hung up
  const bool waiting = call->menu.phase != MenuState::Phase::Off;
  if (last.quiet && !call->sending.active && !waiting && call->wakes == last.wakes) {
    call->listening = false;
    return;
  }
  std::vector<std::int16_t> sent;
  bool sentEnded = false;
  Sending& sending = call->sending;
  if (sending.active && sending.digits) {
    sent.resize(kStepSamples);
    std::size_t filled = 0;
    for (std::size_t made = 1; made > 0 && filled < kStepSamples; filled += made) {
      sending.pending.erase(0, sending.digits->Add(sending.pending));
      made = sending.digits->Fill(std::span(sent).subspan(filled));
    }
    sent.resize(filled);
    if (filled < kStepSamples && sending.pending.empty()) {
      sentEnded = true;
      sending.active = false;
    }
  }
  const double at = scheduler_.TaskTime();
  const DWORD device = call->device;
  const std::uint64_t wakes = call->wakes;
  out.push_back([this, device, key, epoch, sent = std::move(sent), sentEnded, at, wakes](LineEvents& e) {
    SimAudio::Step step = audio_->Advance(device, key, sent, sentEnded, at);
    for (const SimAudio::LineHeard& heard : step.heard) {
      if (heard.kind == SimAudio::LineHeard::Kind::Tone) {
        e.CallTone(key, heard.tone);
      } else {
        e.CallDigit(key, heard.digit, heard.kind == SimAudio::LineHeard::Kind::DigitEnd, DigitSource::InBand);
      }
    }
    if (sentEnded) e.CallMessage(key, LINE_GENERATE, LINEGENERATETERM_DONE, GetTickCount(), 0);
    Later(SimAudio::kStepMs, [this, key, epoch, next = Earful{step.quiet, step.said, wakes, std::move(step.farEnd)}](
                                 Emits& o) { ListenStep(key, epoch, next, o); });
  });
}

std::uint64_t SimProvider::ReplaceSending(FarCall& call) {
  if (call.sending.active) {
    Later(0, [key = call.key](Emits& out) {
      out.push_back(
          [=](LineEvents& e) { e.CallMessage(key, LINE_GENERATE, LINEGENERATETERM_CANCEL, GetTickCount(), 0); });
    });
  }
  call.sending = Sending{call.sending.id + 1, true, nullptr, {}};
  return call.sending.id;
}

void SimProvider::CancelSending(FarCall& call, Emits& out) {
  if (!call.sending.active) return;
  call.sending.active = false;
  const CallKey key = call.key;
  out.push_back([=](LineEvents& e) { e.CallMessage(key, LINE_GENERATE, LINEGENERATETERM_CANCEL, GetTickCount(), 0); });
}

LONG SimProvider::GenerateDigits(CallKey key, const std::string& digits, DWORD durationMs) {
  std::lock_guard lock(mu_);
  const DWORD device = DeviceOf(key);
  if (LONG forced = Forced(refusals_, device, Op::GenerateDigits)) return forced;
  if (!(config_.devices.at(device).info.generateDigitModes & LINEDIGITMODE_DTMF)) return LINEERR_OPERATIONUNAVAIL;
  auto it = calls_.find(key);
  if (it == calls_.end() || it->second.phase != Phase::Connected) return LINEERR_INVALCALLSTATE;
  FarCall& call = it->second;
  const std::string valid = audio::dsp::DtmfDigitsOf(digits);
  if (valid.empty()) {
    // Nothing to send cancels what is being sent.
    if (call.sending.active) {
      call.sending.active = false;
      Later(0, [key](Emits& out) {
        out.push_back(
            [=](LineEvents& e) { e.CallMessage(key, LINE_GENERATE, LINEGENERATETERM_CANCEL, GetTickCount(), 0); });
      });
    }
    return 0;
  }
  const int ms = durationMs ? std::clamp(static_cast<int>(std::min<DWORD>(durationMs, 5000)), 40, 5000) : 100;
  log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::Digits,
           (valid.size() > kLoggedDigits ? valid.substr(0, kLoggedDigits) + "..." : valid) + " " + std::to_string(ms) +
               "ms");
  ReplaceSending(call);
  call.sending.digits = std::make_shared<audio::dsp::DtmfGenerator>(audio::dsp::DtmfShape{ms, ms, -10});
  call.sending.pending = valid;
  Listen(call);
  return 0;
}

void SimProvider::PressDigits(DWORD device, const std::string& digits, int onMs, int offMs) {
  {
    std::lock_guard lock(mu_);
    if (device >= config_.devices.size()) throw CommandRefused("no device " + std::to_string(device));
    if (!ConnectedOn(device)) throw CommandRefused("no connected call on device " + std::to_string(device));
    log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::Pressed, digits);
  }
  // The audio is asked without the provider's lock, as everywhere.
  if (!audio_ || !audio_->Interject(device, DigitSamples(digits, onMs, offMs)))
    throw CommandRefused("no connected call on device " + std::to_string(device));
}

}  // namespace telephony::sim
