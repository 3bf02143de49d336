// When a call's played audio leaves, driven the way the loop thread drives
// it: a wake for every arrival of playback and whenever the pacer asks for
// one, at most one packet per wake, and stretches where the loop itself is
// busy and wakes late.
#include "telephony/sip/rtp_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

using telephony::sip::RtpPacer;

struct Sent {
  std::uint64_t ms;
  std::vector<std::int16_t> samples;
};

struct Busy {
  std::uint64_t from, to;  // the loop cannot run in [from, to)
};

// Slices of playback arrive at the given times, numbered on from 1 sample by
// sample so order and loss show; the last slice may be short.
struct Playback {
  std::vector<std::uint64_t> arrivals;
  std::size_t lastSlice = RtpPacer::kPacketSamples;
  std::vector<Busy> busy;
  std::uint64_t packetMs = 20;
};

std::vector<Sent> Drive(const Playback& run, std::uint64_t untilMs = 2000) {
  RtpPacer pacer(run.packetMs);
  std::vector<Sent> sent;
  std::int16_t next = 1;
  std::size_t arrived = 0;
  std::uint64_t now = 0;
  while (now < untilMs) {
    for (const Busy& b : run.busy)
      if (now >= b.from && now < b.to) now = b.to;
    for (; arrived < run.arrivals.size() && run.arrivals[arrived] <= now; ++arrived) {
      std::vector<std::int16_t> slice(arrived + 1 == run.arrivals.size() ? run.lastSlice : RtpPacer::kPacketSamples);
      for (auto& s : slice) s = next++;
      pacer.Add(slice, now);
    }
    if (pacer.Due(now)) {
      if (auto packet = pacer.Take(); !packet.empty()) sent.push_back({now, std::move(packet)});
      pacer.Advance(now);
    }
    std::uint64_t wake = arrived < run.arrivals.size() ? run.arrivals[arrived] : untilMs;
    if (const auto wait = pacer.Wait(now)) wake = std::min(wake, now + *wait);
    // A pacer asking to be woken at once must have something due, or the
    // loop would spin.
    if (wake == now && !pacer.Due(now)) {
      ADD_FAILURE() << "asked to wake at once with nothing due at " << now;
      break;
    }
    now = wake;
  }
  return sent;
}

std::vector<std::uint64_t> Every20(std::size_t n, std::uint64_t from = 0) {
  std::vector<std::uint64_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = from + 20 * i;
  return out;
}

// Every sample played, in order, each exactly once, padded only at the end.
void ExpectAllInOrder(const std::vector<Sent>& sent, std::size_t played, std::size_t packet = 160) {
  std::vector<std::int16_t> all;
  for (const Sent& s : sent) {
    ASSERT_EQ(s.samples.size(), packet);
    all.insert(all.end(), s.samples.begin(), s.samples.end());
  }
  ASSERT_EQ(all.size(), (played + packet - 1) / packet * packet);
  for (std::size_t i = 0; i < all.size(); ++i)
    ASSERT_EQ(all[i], i < played ? static_cast<std::int16_t>(i + 1) : 0) << i;
}

TEST(RtpPacer, PlaybackLeavesOnePacketPerSlotAfterThePrebuffer) {
  struct Case {
    const char* what;
    Playback run;
    std::uint64_t firstMs;  // when the first packet leaves
  };
  // The wave clock 60 ms late and catching up at once, twice.
  std::vector<std::uint64_t> late = Every20(30);
  for (std::size_t i : {5u, 6u, 7u}) late[i] = 160;
  for (std::size_t i : {17u, 18u, 19u, 20u}) late[i] = 420;
  // A burst of a whole second, as a file written ahead of time would come.
  const std::vector<std::uint64_t> atOnce(50, 0);
  const Case cases[] = {
      {"on time", {Every20(30)}, 80},
      {"clock late, then catching up", {late}, 80},
      {"all at once", {atOnce}, 0},
      {"shorter than the prebuffer, last slice short", {Every20(2), 80}, 80},
      {"the loop busy for 70 ms", {Every20(30), 160, {{200, 270}}}, 80},
      {"the loop busy twice", {Every20(60), 160, {{200, 285}, {300, 350}}}, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sent = Drive(c.run);
    const std::size_t played = (c.run.arrivals.size() - 1) * 160 + c.run.lastSlice;
    ExpectAllInOrder(sent, played);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().ms, c.firstMs);
    // One packet per slot on a grid from the first packet. A loop that woke
    // late sends the slots it missed half a slot apart, never closer, and
    // is back on the grid afterwards: the stream's delay has not grown.
    for (std::size_t i = 1; i < sent.size(); ++i) {
      const std::uint64_t gap = sent[i].ms - sent[i - 1].ms;
      EXPECT_GE(sent[i].ms, sent.front().ms + 20 * i) << i << ": early";
      if (c.run.busy.empty())
        EXPECT_EQ(gap, 20u) << i;
      else
        EXPECT_GE(gap, 10u) << i;
    }
    EXPECT_EQ(sent.back().ms, sent.front().ms + 20 * (sent.size() - 1)) << "the delay grew";
  }
}

// A call that agreed on longer packets gets them one per packet time, and
// its spurt is held back by what the longer first packet adds, so the wave
// clock may still be as late as at 20 ms without the stream running dry.
TEST(RtpPacer, LongerPacketsLeaveOnePerPacketTimeAndTolerateTheSameLateness) {
  for (std::uint64_t packetMs : {10u, 30u, 40u, 60u}) {
    SCOPED_TRACE(packetMs);
    // Three seconds played in 20 ms slices, the clock 60 ms late once.
    std::vector<std::uint64_t> arrivals = Every20(150);
    for (std::size_t i : {20u, 21u, 22u}) arrivals[i] = 460;
    Playback run{arrivals};
    run.packetMs = packetMs;
    const auto sent = Drive(run, 5000);
    const std::size_t packet = packetMs * 8;
    ExpectAllInOrder(sent, 150 * 160, packet);
    ASSERT_EQ(sent.size(), (150 * 160 + packet - 1) / packet) << "the spurt broke up";
    // Held back 60 ms plus a packet, or less when the slices have already
    // brought that and a packet more (10 ms packets: at the fourth slice).
    EXPECT_EQ(sent.front().ms, packetMs == 10 ? 60 : 60 + packetMs);
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].ms - sent[i - 1].ms, packetMs) << i;
  }
}

// The wave clock later than the prebuffer covers: the queue runs dry, the
// spurt ends there, and the rest starts a new one as soon as it has caught
// up, without adding the prebuffer's delay again.
TEST(RtpPacer, ASpurtThatRunsDryEndsAndTheRestStartsAsItCatchesUp) {
  std::vector<std::uint64_t> arrivals = Every20(20);
  for (std::size_t i = 5; i < 20; ++i) arrivals[i] = std::max<std::uint64_t>(arrivals[i], 300);
  const auto sent = Drive({arrivals});
  ExpectAllInOrder(sent, 20 * 160);
  // 0..4 arrived in time: slots 80..160; then nothing until the clock is back.
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent[4].ms, 160u);
  EXPECT_EQ(sent[5].ms, 300u);
  for (std::size_t i = 6; i < sent.size(); ++i) EXPECT_EQ(sent[i].ms - sent[i - 1].ms, 20u) << i;
}

// A stalled loop still has its queue bounded; a tone keeps the newest.
TEST(RtpPacer, HoldsAtMostTwoSecondsAndKeepsTheNewestUnderATone) {
  RtpPacer pacer;
  std::vector<std::int16_t> slice(160);
  for (int i = 0; i < 200; ++i) {
    std::fill(slice.begin(), slice.end(), static_cast<std::int16_t>(i));
    pacer.Add(slice, 0);
  }
  EXPECT_EQ(pacer.Queued(), RtpPacer::kHeldSamples);
  pacer.KeepNewest();
  ASSERT_EQ(pacer.Queued(), RtpPacer::kStartSamples);
  ASSERT_TRUE(pacer.Due(0));
  EXPECT_EQ(pacer.Take().front(), 200 - static_cast<int>(RtpPacer::kStartSamples / 160));
}

}  // namespace
