/*
 * Turns each far-end event kind into a stable lowercase word and keeps a mutex-guarded,
 * time-ordered-by-insertion list of events. Events returns a copy, so readers work on a snapshot
 * without holding the lock while the lines keep adding.
 */
#include "telephony/sim/far_end_log.h"

namespace telephony::sim {

// The switch has no default, so a compiler can warn when a new Kind gets no case here.
const char* KindName(FarEndEvent::Kind kind) {
  switch (kind) {
    case FarEndEvent::Kind::Offered:
      return "offered";
    case FarEndEvent::Kind::OffHook:
      return "off-hook";
    case FarEndEvent::Kind::Dialled:
      return "dialled";
    case FarEndEvent::Kind::Answered:
      return "answered";
    case FarEndEvent::Kind::FarAnswered:
      return "far-end-answered";
    case FarEndEvent::Kind::Busy:
      return "busy";
    case FarEndEvent::Kind::NoAnswer:
      return "no-answer";
    case FarEndEvent::Kind::Unreachable:
      return "unreachable";
    case FarEndEvent::Kind::Rejected:
      return "rejected";
    case FarEndEvent::Kind::Dropped:
      return "dropped";
    case FarEndEvent::Kind::FarHungUp:
      return "far-end-hung-up";
    case FarEndEvent::Kind::Tone:
      return "tone";
    case FarEndEvent::Kind::Digits:
      return "digits";
    case FarEndEvent::Kind::Pressed:
      return "pressed";
    case FarEndEvent::Kind::MenuEntry:
      return "menu-entry";
    case FarEndEvent::Kind::CannotSay:
      return "cannot-say";
    case FarEndEvent::Kind::HeardNotSaved:
      return "heard-not-saved";
    case FarEndEvent::Kind::Held:
      return "held";
    case FarEndEvent::Kind::Resumed:
      return "resumed";
    case FarEndEvent::Kind::Transferred:
      return "transferred";
    case FarEndEvent::Kind::Assisted:
      return "assisted-request";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "?";
}

// Events are kept in the order added, not sorted by atMs. The 10001st event drops the oldest 5000,
// leaving 5001, so trimming happens once per 5000 additions rather than on every one.
void FarEndLog::Add(double atMs, DWORD device, FarEndEvent::Kind kind, std::string detail) {
  std::lock_guard lock(mu_);
  events_.push_back(FarEndEvent{atMs, device, kind, std::move(detail)});
  // A bench left running for days keeps only the recent past.
  if (events_.size() > 10000) events_.erase(events_.begin(), events_.begin() + 5000);
}

std::vector<FarEndEvent> FarEndLog::Events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void FarEndLog::Clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

}  // namespace telephony::sim
