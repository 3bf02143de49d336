// The far end as a small voice menu: prompt, entry, reply, goodbye.
//
// It takes the digits its own ear hears (what the line sends or plays), so
// a test drives it as it would a real menu. Its timing follows the line's
// ear: the entry's timeout starts once the prompt has reached the line, and
// the hang-up waits until the line has heard the reply and goodbye.
#include "platform/os/kernel.h"
#include "telephony/sim/sim_provider.h"

namespace telephony::sim {
namespace {

// After the line has heard the last of the reply: long enough for its ear to
// find the end of a last digit.
constexpr double kHangUpAfterSaidMs = 300;

}  // namespace

void SimProvider::MenuHears(FarCall& call, const Earful& last, Emits& out) {
  MenuState& state = call.menu;
  if (state.phase == MenuState::Phase::Off) return;
  const VoiceMenu& menu = call.rule.menu;
  const double now = scheduler_.TaskTime();
  if (state.phase == MenuState::Phase::Replying) {
    if (!last.said) return;
    if (state.saidSince == 0) state.saidSince = now;
    if (now - state.saidSince < kHangUpAfterSaidMs) return;
    if (menu.hangup) {
      FarHangUp(call, out);
      return;
    }
    state = MenuState{MenuState::Phase::Waiting};
    MenuSays(call, menu.prompt, out);
    return;
  }
  bool complete = false;
  for (char digit : last.farEnd) {
    if (menu.endDigits.find(digit) != std::string::npos) {
      complete = true;
      break;
    }
    state.entry += digit;
    state.deadline = now + menu.timeoutMs;
    if (state.entry.size() >= static_cast<std::size_t>(menu.maxDigits)) {
      complete = true;
      break;
    }
  }
  bool timedOut = false;
  if (!complete) {
    if (state.deadline == 0 && last.said) state.deadline = now + menu.timeoutMs;
    timedOut = complete = state.deadline != 0 && now >= state.deadline;
  }
  if (!complete) return;
  log_.Add(now, call.device, FarEndEvent::Kind::MenuEntry, state.entry + (timedOut ? " (timed out)" : ""));
  Speech reply;
  if (auto it = menu.replies.find(state.entry); it != menu.replies.end()) {
    reply = it->second;
  } else if (menu.echo && !state.entry.empty()) {
    SpeechItem digits;
    digits.kind = SpeechItem::Kind::Digits;
    digits.digits = state.entry;
    digits.ms = 100;
    digits.offMs = 100;
    reply.push_back(digits);
  }
  reply.insert(reply.end(), menu.goodbye.begin(), menu.goodbye.end());
  state.phase = MenuState::Phase::Replying;
  state.saidSince = 0;
  MenuSays(call, reply, out);
}

void SimProvider::MenuSays(FarCall& call, const Speech& speech, Emits& out) {
  // Files are read without the lock; what the far end was saying stops.
  out.push_back([this, device = call.device, speech](LineEvents&) {
    std::vector<std::int16_t> samples;
    try {
      samples = RenderSpeech(speech);
    } catch (const platform::Error& error) {
      log_.Add(scheduler_.Now(), device, FarEndEvent::Kind::CannotSay, error.what());
    }
    audio_->SayNow(device, std::move(samples));
  });
}

}  // namespace telephony::sim
