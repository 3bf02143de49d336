/*
 * Turns 8 kHz samples into start and end events for fax and modem connect tones, using two library
 * receivers: one listening for the calling tone, one for answer tones. Feed hands each slice to
 * both receivers, and they report changes through OnChange. OnChange appends events stamped with
 * sliceEnd_ at that moment.
 */
#include "audio/dsp/fax_tone_detector.h"

#include <optional>
#include <utility>

// The detector's header needs its library's base declarations first, so
// these stay in this order.
// clang-format off
#include <spandsp/telephony.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/modem_connect_tones.h>
// clang-format on

namespace audio::dsp {
namespace {

// Any code not listed, including 0, gives no tone, which OnChange treats as silence.
std::optional<FaxTone> ToneOf(int code) {
  switch (code) {
    case MODEM_CONNECT_TONES_FAX_CNG:
      return FaxTone::Calling;
    case MODEM_CONNECT_TONES_ANS:
    case MODEM_CONNECT_TONES_ANSAM:
      return FaxTone::Answer;
    case MODEM_CONNECT_TONES_ANS_PR:
    case MODEM_CONNECT_TONES_ANSAM_PR:
      return FaxTone::AnswerWithPhaseReversals;
    default:
      return std::nullopt;
  }
}

}  // namespace

const char* FaxToneName(FaxTone tone) {
  switch (tone) {
    case FaxTone::Calling:
      return "calling tone";
    case FaxTone::Answer:
      return "answer tone";
    case FaxTone::AnswerWithPhaseReversals:
      return "answer tone with phase reversals";
  }
  return "unknown tone";
}

FaxToneDetector::FaxToneDetector() {
  // Each receiver is given its Listener's address, which OnChange casts back to reach the owner.
  calling_.state = modem_connect_tones_rx_init(nullptr, MODEM_CONNECT_TONES_FAX_CNG, OnChange, &calling_);
  answer_.state = modem_connect_tones_rx_init(nullptr, MODEM_CONNECT_TONES_ANS, OnChange, &answer_);
}

FaxToneDetector::~FaxToneDetector() {
  for (Listener* l : {&calling_, &answer_})
    if (l->state) modem_connect_tones_rx_free(l->state);
}

void FaxToneDetector::OnChange(void* listener, int code, int, int) {
  auto& l = *static_cast<Listener*>(listener);
  auto& events = l.owner->events_;
  const std::uint64_t at = l.owner->sliceEnd_;
  // A repeated report of the tone already sounding adds nothing.
  if (code == l.sounding) return;
  // An answer tone can turn out to carry phase reversals while it sounds.
  if (const auto was = ToneOf(l.sounding)) events.push_back({*was, ToneEdge::End, at});
  const auto now = ToneOf(code);
  // Example: ANS then ANS_PR yields Answer End, then AnswerWithPhaseReversals Start, both at the
  // same sample.
  l.sounding = now ? code : 0;
  if (now) events.push_back({*now, ToneEdge::Start, at});
}

std::vector<FaxToneEvent> FaxToneDetector::Feed(std::span<const std::int16_t> samples) {
  events_.clear();
  FeedInSlices(samples, fed_, sliceEnd_, [this](std::span<const std::int16_t> slice) {
    for (Listener* l : {&calling_, &answer_})
      if (l->state) modem_connect_tones_rx(l->state, slice.data(), static_cast<int>(slice.size()));
  });
  // The moved-from events_ is cleared again at the next Feed before use.
  return std::move(events_);
}

}  // namespace audio::dsp
