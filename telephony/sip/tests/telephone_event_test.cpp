// Telephone events without sockets: the payload's bits, what a receiver
// makes of repeated and lost packets, and the packets a sender puts out.
#include "telephony/sip/telephone_event.h"

#include <gtest/gtest.h>

namespace {

using telephony::sip::DecodeEvent;
using telephony::sip::DigitChange;
using telephony::sip::DigitEvent;
using telephony::sip::EncodeEvent;
using telephony::sip::EventDigit;
using telephony::sip::EventReceiver;
using telephony::sip::EventSender;
using telephony::sip::TelephoneEvent;

TEST(TelephoneEvent, PayloadCarriesEventEndVolumeAndDuration) {
  const struct {
    TelephoneEvent event;
    std::array<std::uint8_t, 4> bytes;
  } cases[] = {
      {{1, false, 10, 0}, {0x01, 0x0A, 0x00, 0x00}},
      {{11, true, 10, 2240}, {0x0B, 0x8A, 0x08, 0xC0}},
      {{15, true, 63, 65535}, {0x0F, 0xBF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeEvent(c.event), c.bytes);
    EXPECT_EQ(DecodeEvent(c.bytes), c.event);
  }
  // The reserved bit is no part of the volume.
  const std::uint8_t reserved[] = {0x05, 0x4A, 0x00, 0xA0};
  EXPECT_EQ(DecodeEvent(reserved)->volume, 10);
  const std::uint8_t shortPayload[] = {0x05, 0x8A, 0x00};
  EXPECT_FALSE(DecodeEvent(shortPayload));
}

TEST(TelephoneEvent, EventCodesAreTheSixteenDigits) {
  const std::string digits = "0123456789*#ABCD";
  for (std::uint8_t code = 0; code < 16; ++code) {
    EXPECT_EQ(EventDigit(code), digits[code]);
    EXPECT_EQ(DigitEvent(digits[code]), code);
  }
  EXPECT_EQ(EventDigit(16), 0);  // flash
  EXPECT_EQ(EventDigit(255), 0);
  EXPECT_FALSE(DigitEvent('a'));
  EXPECT_FALSE(DigitEvent('\0'));
}

TelephoneEvent Ev(std::uint8_t code, bool end, std::uint16_t duration = 160) { return {code, end, 10, duration}; }

struct Feed {
  std::uint32_t ssrc;
  std::uint32_t timestamp;
  TelephoneEvent event;
  std::uint64_t atMs;
};

std::vector<DigitChange> FeedAll(EventReceiver& r, const std::vector<Feed>& feeds) {
  std::vector<DigitChange> all;
  for (const auto& f : feeds)
    for (const auto& c : r.Packet(f.ssrc, f.timestamp, f.event, f.atMs)) all.push_back(c);
  return all;
}

TEST(TelephoneEvent, ReceiverReportsEachEventsStartAndEndOnce) {
  const struct {
    const char* what;
    std::vector<Feed> feeds;
    std::vector<DigitChange> changes;
  } cases[] = {
      {"updates, then the end three times",
       {{1, 800, Ev(1, false), 0},
        {1, 800, Ev(1, false, 320), 20},
        {1, 800, Ev(1, true, 480), 40},
        {1, 800, Ev(1, true, 480), 40},
        {1, 800, Ev(1, true, 480), 40}},
       {{'1', false}, {'1', true}}},
      {"the start lost: its end is the whole digit",
       {{1, 800, Ev(5, true, 800), 0}, {1, 800, Ev(5, true, 800), 20}},
       {{'5', false}, {'5', true}}},
      {"the end lost: the next event ends it",
       {{1, 800, Ev(1, false), 0}, {1, 2400, Ev(11, false), 200}, {1, 2400, Ev(11, true), 220}},
       {{'1', false}, {'1', true}, {'#', false}, {'#', true}}},
      {"the same digit twice is two events",
       {{1, 800, Ev(7, true), 0}, {1, 2400, Ev(7, true), 200}},
       {{'7', false}, {'7', true}, {'7', false}, {'7', true}}},
      {"a late repeat of an ended event after the next began",
       {{1, 800, Ev(1, true), 0},
        {1, 2400, Ev(2, false), 200},
        {1, 800, Ev(1, true), 210},
        {1, 2400, Ev(2, true), 220}},
       {{'1', false}, {'1', true}, {'2', false}, {'2', true}}},
      {"timestamps need not rise (captures played in any order)",
       {{1, 9000, Ev(3, true), 0}, {1, 800, Ev(4, true), 200}},
       {{'3', false}, {'3', true}, {'4', false}, {'4', true}}},
      {"a new source ends what the old one sounded, and may reuse its timestamps",
       {{1, 800, Ev(1, false), 0}, {2, 800, Ev(2, false), 20}, {2, 800, Ev(2, true), 40}},
       {{'1', false}, {'1', true}, {'2', false}, {'2', true}}},
      {"events that are no digit are ignored", {{1, 800, Ev(16, false), 0}, {1, 800, Ev(16, true), 20}}, {}},
  };
  for (const auto& c : cases) {
    EventReceiver r;
    EXPECT_EQ(FeedAll(r, c.feeds), c.changes) << c.what;
  }
}

TEST(TelephoneEvent, ReceiverEndsAnEventWhosePacketsStopped) {
  EventReceiver r;
  EXPECT_FALSE(r.DueMs());
  r.Packet(1, 800, Ev(9, false), 1000);
  r.Packet(1, 800, Ev(9, false, 320), 1050);
  ASSERT_EQ(r.DueMs(), 1050 + EventReceiver::kLostEndMs);
  EXPECT_TRUE(r.Tick(1050 + EventReceiver::kLostEndMs - 1).empty());
  EXPECT_EQ(r.Tick(1050 + EventReceiver::kLostEndMs), (std::vector<DigitChange>{{'9', true}}));
  EXPECT_FALSE(r.DueMs());
  // Its end packets arriving after all add nothing.
  EXPECT_TRUE(r.Packet(1, 800, Ev(9, true, 800), 1300).empty());

  r.Packet(1, 1600, Ev(4, false), 2000);
  EXPECT_EQ(r.Flush(), (std::vector<DigitChange>{{'4', true}}));
  EXPECT_TRUE(r.Flush().empty());
}

std::vector<EventSender::Slot> AllSlots(EventSender& s) {
  std::vector<EventSender::Slot> slots;
  for (int bound = 0; bound < 10000; ++bound) {
    const auto slot = s.Next();
    if (slot.kind == EventSender::Slot::Kind::Done) break;
    slots.push_back(slot);
  }
  return slots;
}

TEST(TelephoneEvent, SenderPutsOutMarkedGrowingEventsWithThreeEndsThenTheGap) {
  using Kind = EventSender::Slot::Kind;
  EventSender s("1x#", 100, 100);  // 'x' is no digit
  const auto slots = AllSlots(s);
  // Per digit: five slots of tone (the fifth is the end), two more ends,
  // three slots of the gap left.
  ASSERT_EQ(slots.size(), 20u);
  for (int d = 0; d < 2; ++d) {
    const std::uint8_t code = d == 0 ? 1 : 11;
    const std::uint32_t start = static_cast<std::uint32_t>(d) * 10 * 160;
    for (int k = 0; k < 10; ++k) {
      const auto& slot = slots[static_cast<std::size_t>(d * 10 + k)];
      SCOPED_TRACE("digit " + std::to_string(d) + " slot " + std::to_string(k));
      if (k >= 7) {
        EXPECT_EQ(slot.kind, Kind::Gap);
        continue;
      }
      ASSERT_EQ(slot.kind, Kind::Event);
      EXPECT_EQ(slot.timestampOffset, start);
      EXPECT_EQ(slot.marker, k == 0);
      EXPECT_EQ(slot.event.event, code);
      EXPECT_EQ(slot.event.volume, EventSender::kVolume);
      EXPECT_EQ(slot.event.end, k >= 4);
      EXPECT_EQ(slot.event.duration, std::min(k + 1, 5) * 160);
    }
  }
  EXPECT_EQ(s.Next().kind, Kind::Done);
  EXPECT_EQ(s.SlotsUsed(), 20u);
}

TEST(TelephoneEvent, SenderEndsAnEventCutShortWithTheDurationItReached) {
  EventSender s("37", 100, 100);
  EXPECT_FALSE(s.Cut());
  s.Next();
  s.Next();
  const auto cut = s.Cut();
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->event.end);
  EXPECT_FALSE(cut->marker);
  EXPECT_EQ(cut->event.event, 3);
  EXPECT_EQ(cut->event.duration, 320);
  EXPECT_EQ(cut->timestampOffset, 0u);
  // Once its end has gone, or in the gap, there is nothing to cut.
  for (int k = 0; k < 3; ++k) s.Next();
  EXPECT_FALSE(s.Cut());
  s.Next();
  s.Next();
  EXPECT_FALSE(s.Cut());
}

TEST(TelephoneEvent, SenderKeepsOddLengthsAndTheEndRepeatsOfAShortGap) {
  EventSender s("5", 70, 0);
  const auto slots = AllSlots(s);
  // 70 ms is 560 samples: four slots, the last one the end; the two repeats
  // still go although no gap was asked for.
  ASSERT_EQ(slots.size(), 6u);
  const std::uint16_t durations[] = {160, 320, 480, 560, 560, 560};
  for (std::size_t k = 0; k < slots.size(); ++k) {
    EXPECT_EQ(slots[k].event.duration, durations[k]) << k;
    EXPECT_EQ(slots[k].event.end, k >= 3) << k;
  }
  EventSender none("xyz", 100, 100);
  EXPECT_FALSE(none.Cut());
  EXPECT_EQ(none.Next().kind, EventSender::Slot::Kind::Done);
}

}  // namespace

namespace {

// A call of 40 ms packets: the updates come every 40 ms with the duration
// so far, the digit still lasts what was asked, and the second digit's
// timestamp is its first slot's.
TEST(TelephoneEvent, SenderInLongerSlotsKeepsTheDigitsLengthAndTimestamps) {
  EventSender s("29", 100, 100, 320);
  const auto slots = AllSlots(s);
  // Per digit: three slots to the end (the third one the end, 100 ms being
  // 800 samples), two more ends, the gap's three slots less the repeats'.
  ASSERT_EQ(slots.size(), 12u);
  const std::uint16_t durations[] = {320, 640, 800, 800, 800};
  for (std::size_t d = 0; d < 2; ++d) {
    for (std::size_t k = 0; k < 5; ++k) {
      const auto& slot = slots[d * 6 + k];
      SCOPED_TRACE("digit " + std::to_string(d) + " slot " + std::to_string(k));
      ASSERT_EQ(slot.kind, EventSender::Slot::Kind::Event);
      EXPECT_EQ(slot.event.duration, durations[k]);
      EXPECT_EQ(slot.event.end, k >= 2);
      EXPECT_EQ(slot.timestampOffset, d * 6 * 320);
    }
    EXPECT_EQ(slots[d * 6 + 5].kind, EventSender::Slot::Kind::Gap);
  }
}

}  // namespace
