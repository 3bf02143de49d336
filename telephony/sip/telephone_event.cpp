/*
 * Encodes and decodes the 4-byte event payload, maps event codes to DTMF digits and runs the
 * receiver and sender state machines. EventReceiver keeps one sounding event per source, named by
 * its timestamp, plus a ring of recently ended timestamps; Packet, Tick and Flush all end events
 * through EndSounding. EventSender fixes its slot counts in the constructor; Next walks each
 * digit's slots in turn, and Cut rebuilds an end packet from the slot Next last returned.
 */
#include "telephony/sip/telephone_event.h"

#include <algorithm>

namespace telephony::sip {
namespace {

// Indexed by event code, so code 10 is '*', 11 is '#' and 12 to 15 are A to D.
constexpr char kDigits[] = "0123456789*#ABCD";
// The longest event one packet can describe, 65535 samples, in whole ms.
constexpr std::uint32_t kLongestEventMs = 8000;

}  // namespace

std::array<std::uint8_t, 4> EncodeEvent(const TelephoneEvent& e) {
  // Byte 1 holds the end flag in its top bit and the volume in its low six bits, with the bit
  // between left zero; the duration goes big-endian, so 800 becomes 0x03, 0x20.
  return {e.event, static_cast<std::uint8_t>((e.end ? 0x80 : 0) | (e.volume & 0x3F)),
          static_cast<std::uint8_t>(e.duration >> 8), static_cast<std::uint8_t>(e.duration & 0xFF)};
}

std::optional<TelephoneEvent> DecodeEvent(std::span<const std::uint8_t> p) {
  if (p.size() < 4) return std::nullopt;
  TelephoneEvent e;
  e.event = p[0];
  e.end = (p[1] & 0x80) != 0;
  e.volume = p[1] & 0x3F;
  e.duration = static_cast<std::uint16_t>(p[2] << 8 | p[3]);
  return e;
}

// The bound keeps the index within the sixteen digits, off the array's terminating null.
char EventDigit(std::uint8_t event) { return event < 16 ? kDigits[event] : 0; }

std::optional<std::uint8_t> DigitEvent(char digit) {
  for (std::uint8_t k = 0; k < 16; ++k)
    if (kDigits[k] == digit) return k;
  return std::nullopt;
}

bool EventReceiver::Ended(std::uint32_t timestamp) const {
  // Only the first endedCount_ entries are filled until the ring has wrapped once.
  return std::find(ended_.begin(), ended_.begin() + static_cast<std::ptrdiff_t>(endedCount_), timestamp) !=
         ended_.begin() + static_cast<std::ptrdiff_t>(endedCount_);
}

void EventReceiver::EndSounding(std::vector<DigitChange>& out) {
  if (!sounding_) return;
  sounding_ = false;
  out.push_back({digit_, true});
  // A ring of kRemembered entries: the ninth end overwrites the oldest.
  ended_[endedNext_] = timestamp_;
  endedNext_ = (endedNext_ + 1) % kRemembered;
  endedCount_ = std::min(endedCount_ + 1, kRemembered);
}

std::vector<DigitChange> EventReceiver::Packet(std::uint32_t ssrc, std::uint32_t timestamp, const TelephoneEvent& event,
                                               std::uint64_t nowMs) {
  std::vector<DigitChange> out;
  const char digit = EventDigit(event.event);
  if (!digit) return out;  // flash and the other events carry no digit
  // A new source numbers its events afresh: what the old one said is over.
  if (!haveSsrc_ || ssrc != ssrc_) {
    EndSounding(out);
    haveSsrc_ = true;
    ssrc_ = ssrc;
    // Forgets the ended timestamps too, since the new source's timestamps are unrelated.
    endedCount_ = endedNext_ = 0;
  }
  // An update or end of the sounding event only pushes back its timeout.
  if (sounding_ && timestamp == timestamp_) {
    lastMs_ = nowMs;
    if (event.end) EndSounding(out);
    return out;
  }
  // A repeated end packet of an event already closed, such as the sender's second and third, is
  // dropped here.
  if (Ended(timestamp)) return out;
  // Another event while one sounds: the earlier one's end was lost.
  EndSounding(out);
  sounding_ = true;
  timestamp_ = timestamp;
  digit_ = digit;
  lastMs_ = nowMs;
  out.push_back({digit, false});
  // An event heard first by its end packet (the rest lost) still counts.
  if (event.end) EndSounding(out);
  return out;
}

std::vector<DigitChange> EventReceiver::Tick(std::uint64_t nowMs) {
  std::vector<DigitChange> out;
  // A last packet at 1000 ms ends the digit at the first tick at or after 1200 ms.
  if (sounding_ && nowMs >= lastMs_ + kLostEndMs) EndSounding(out);
  return out;
}

std::optional<std::uint64_t> EventReceiver::DueMs() const {
  if (!sounding_) return std::nullopt;
  return lastMs_ + kLostEndMs;
}

std::vector<DigitChange> EventReceiver::Flush() {
  std::vector<DigitChange> out;
  EndSounding(out);
  return out;
}

EventSender::EventSender(std::string_view digits, std::uint32_t onMs, std::uint32_t gapMs, std::uint32_t slotSamples)
    : slotSamples_(std::max<std::uint32_t>(slotSamples, 1)) {
  for (char c : digits)
    if (DigitEvent(c)) digits_.push_back(c);
  onMs = std::clamp<std::uint32_t>(onMs, 1, kLongestEventMs);
  gapMs = std::min(gapMs, kLongestEventMs);
  onSamples_ = onMs * kEventRate / 1000;
  // Example: onMs 100, gapMs 50 and 160-sample slots give 800 samples, 5 on slots, 3 gap slots and
  // 8 slots per digit.
  onSlots_ = (onSamples_ + slotSamples_ - 1) / slotSamples_;
  const std::uint32_t gapSlots = (gapMs * kEventRate / 1000 + slotSamples_ - 1) / slotSamples_;
  digitSlots_ = onSlots_ + std::max<std::uint32_t>(gapSlots, kEndRepeats - 1);
}

std::optional<EventSender::Slot> EventSender::Cut() const {
  if (last_.kind != Slot::Kind::Event || last_.event.end) return std::nullopt;
  Slot s = last_;
  s.marker = false;
  s.event.end = true;
  return s;
}

EventSender::Slot EventSender::Next() {
  Slot& s = last_;
  // Cleared first so that a Gap or Done slot leaves Cut with nothing to end.
  s = Slot();
  if (index_ >= digits_.size()) return s;
  const char digit = digits_[index_];
  const std::uint32_t at = inDigit_;
  // Every packet of a digit carries the offset of that digit's first slot.
  s.timestampOffset = (slot_ - at) * slotSamples_;
  ++slot_;
  if (++inDigit_ == digitSlots_) {
    inDigit_ = 0;
    ++index_;
  }
  if (at >= onSlots_ + kEndRepeats - 1) {
    s.kind = Slot::Kind::Gap;
    return s;
  }
  s.kind = Slot::Kind::Event;
  s.marker = at == 0;
  s.event.event = *DigitEvent(digit);
  s.event.volume = kVolume;
  s.event.end = at + 1 >= onSlots_;
  // Capped at onSamples_, so the end repeats all carry the final duration.
  s.event.duration = static_cast<std::uint16_t>(std::min(onSamples_, (at + 1) * slotSamples_));
  return s;
}

}  // namespace telephony::sip
