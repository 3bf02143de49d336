// Digits as RTP telephone events (RFC 4733): the 4-byte payload, what a
// receiver makes of a stream of them, and the packets a sender puts out for
// a string of digits. No sockets or clocks here: times are passed in, so
// the loop thread drives it and tests drive it directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telephony::sip {

// The clock rate of telephone events on a G.711 call.
constexpr std::uint32_t kEventRate = 8000;
// The events a line offers: the sixteen DTMF digits.
constexpr const char* kEventRange = "0-15";

struct TelephoneEvent {
  std::uint8_t event = 0;
  bool end = false;
  std::uint8_t volume = 0;     // -dBm0, 0-63
  std::uint16_t duration = 0;  // timestamp units since the event's start

  bool operator==(const TelephoneEvent&) const = default;
};

std::array<std::uint8_t, 4> EncodeEvent(const TelephoneEvent& event);
// None for a payload shorter than one event. A far end may stack more
// events (redundancy) after the first; only the first is read.
std::optional<TelephoneEvent> DecodeEvent(std::span<const std::uint8_t> payload);

// The digit of a DTMF event code (0-9, * #, A-D), or 0 for any other event.
char EventDigit(std::uint8_t event);
// The event code of a digit, or none for a character that is no digit.
std::optional<std::uint8_t> DigitEvent(char digit);

// A digit starting or ending, as the receiver sees it.
struct DigitChange {
  char digit;
  bool ended;

  bool operator==(const DigitChange&) const = default;
};

// Turns received event packets into each digit's start and end, once each.
// An event is named by its RTP timestamp: a sender repeats its end packet
// and the network may repeat anything, so packets of an event already
// ended are dropped. A sounding event ends with its first end packet, with
// an event of another timestamp, or when nothing more comes of it for
// kLostEndMs (its end packets were lost).
class EventReceiver {
 public:
  // Longer than senders leave between the updates of one event (50 ms is
  // usual, some send every 20), yet short enough that a lost end is not
  // noticed much later than the digit.
  static constexpr std::uint64_t kLostEndMs = 200;

  std::vector<DigitChange> Packet(std::uint32_t ssrc, std::uint32_t timestamp, const TelephoneEvent& event,
                                  std::uint64_t nowMs);
  // The end of an event whose packets stopped coming; call at DueMs.
  std::vector<DigitChange> Tick(std::uint64_t nowMs);
  // When Tick has something to do, or none while no event sounds.
  std::optional<std::uint64_t> DueMs() const;
  // An event in progress ends now (the call's media is going).
  std::vector<DigitChange> Flush();

 private:
  // Recently ended events; a late repeat of any of them is no new digit.
  static constexpr std::size_t kRemembered = 8;

  bool Ended(std::uint32_t timestamp) const;
  void EndSounding(std::vector<DigitChange>& out);

  bool haveSsrc_ = false;
  std::uint32_t ssrc_ = 0;
  bool sounding_ = false;
  std::uint32_t timestamp_ = 0;  // of the sounding event
  char digit_ = 0;
  std::uint64_t lastMs_ = 0;
  std::array<std::uint32_t, kRemembered> ended_{};
  std::size_t endedCount_ = 0;
  std::size_t endedNext_ = 0;
};

// The packets that send a string of digits, one slot (the call's packet
// time, 20 ms by default) at a time. Each
// digit is one event named by the timestamp of its first slot: the first
// packet carries the marker, an update follows every slot with the
// duration so far, and the end goes three times with the final duration.
// The gap after the digit follows its end; the end's repeats fall into it
// (and lengthen it only when it is shorter than they are).
class EventSender {
 public:
  static constexpr std::uint32_t kSlotSamples = 160;  // 20 ms, the usual slot
  static constexpr int kEndRepeats = 3;
  // The level the events announce, in -dBm0: that of the line's in-band
  // digits.
  static constexpr std::uint8_t kVolume = 10;

  // `digits`: 0-9 * # A-D, anything else is left out. Durations are cut to
  // what a packet's duration field holds.
  EventSender(std::string_view digits, std::uint32_t onMs, std::uint32_t gapMs,
              std::uint32_t slotSamples = kSlotSamples);

  struct Slot {
    enum class Kind { Event, Gap, Done } kind = Kind::Done;
    TelephoneEvent event;
    bool marker = false;
    // The event's timestamp, in samples from the first slot of the string.
    std::uint32_t timestampOffset = 0;
  };
  // What the next slot carries; Done for good once every digit and its gap
  // have had their slots.
  Slot Next();
  // Slots used so far, the current one included.
  std::uint32_t SlotsUsed() const { return slot_; }
  // The end packet of an event cut short while it sounds (the sending was
  // cancelled), with the duration it reached, so the far end need not wait
  // for its own timeout; none when no event is sounding.
  std::optional<Slot> Cut() const;

 private:
  std::string digits_;
  std::uint32_t slotSamples_;
  std::uint32_t onSamples_;
  std::uint32_t onSlots_;      // slots until the end packet
  std::uint32_t digitSlots_;   // the whole digit: tone, end repeats and gap
  std::size_t index_ = 0;      // digit being sent
  std::uint32_t inDigit_ = 0;  // its slots so far
  std::uint32_t slot_ = 0;
  Slot last_;
};

}  // namespace telephony::sip
