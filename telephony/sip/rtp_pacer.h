// When a call's played audio leaves in RTP packets. The wave clock hands
// playback over in 20 ms slices but its thread is sometimes tens of
// milliseconds late and then catches up at once; sending as it comes would
// pass those gaps and bursts on to the far end. The pacer holds a little of
// each talk spurt back and lets one packet go per slot (a packet time,
// 20 ms unless the call agreed another) on a grid of absolute times. Times are in milliseconds of a monotonic clock,
// passed in by the caller; only the loop thread uses it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace telephony::sip {

class RtpPacer {
 public:
  // The usual packet time; the constants below are for it, and a pacer of
  // another packet time has its own (PacketSamples, StartSamples).
  static constexpr std::size_t kPacketSamples = 160;  // 20 ms at 8 kHz
  static constexpr std::uint64_t kPacketMs = 20;
  // How long a talk spurt is held back before its first packet: longer than
  // the wave clock's thread is usually late on a busy machine (35-80 ms),
  // yet short enough that a far end does not hear the bench answer late.
  static constexpr std::uint64_t kPrebufferMs = 80;
  // What is queued when the prebuffer has filled at the wave clock's pace: a
  // spurt starts as soon as this much is there (a late clock catching up), or
  // when its first samples have waited kPrebufferMs (a short playback).
  static constexpr std::size_t kStartSamples = (kPrebufferMs / kPacketMs + 1) * kPacketSamples;
  // Two seconds, as the line's audio holds: a loop that long behind is
  // stalled, and the oldest audio would only come out later still.
  static constexpr std::size_t kHeldSamples = 16000;
  // Packets that make up for a late loop go no closer together than this.
  static constexpr std::uint64_t kCatchUpMs = kPacketMs / 2;

  // Slots of `packetMs` (a multiple of 10). A longer packet is held back
  // longer, by what it adds to the first packet, so the wave clock may be
  // as late as at 20 ms before a spurt runs dry.
  explicit RtpPacer(std::uint64_t packetMs = kPacketMs) { SetPacketMs(packetMs); }
  // Takes effect from the next slot; what is queued stays.
  void SetPacketMs(std::uint64_t packetMs);
  std::uint64_t PacketMs() const { return packetMs_; }
  std::size_t PacketSamples() const { return packetSamples_; }
  std::size_t StartSamples() const { return startSamples_; }

  // Played samples, in order, arriving at `nowMs`.
  void Add(std::span<const std::int16_t> samples, std::uint64_t nowMs);
  // Keeps only the newest StartSamples: while another source (a tone) has
  // the stream, playback goes on underneath and resumes where it has got to.
  void KeepNewest();
  // Slots run from `nowMs` on if none are running; for a source that needs
  // no prebuffer.
  void Begin(std::uint64_t nowMs);
  // Whether a packet may leave at `nowMs`: the slot is due, or a held spurt
  // has filled its prebuffer and starts its slots now.
  bool Due(std::uint64_t nowMs);
  // The queued packet for the slot that is due; a part packet is filled up
  // with silence. Empty when nothing is queued: the spurt ends there, as the
  // line cannot tell a playback that ended from one that stalled, and
  // silence made up after every playback would be sent as if played.
  std::vector<std::int16_t> Take();
  // The slot has been used; the next one is a packet time after it. A loop
  // that woke late makes up the slots it missed at one extra packet per
  // packet time, never in a burst: dropping them from the grid instead would
  // add every stall of the loop to the stream's delay for good.
  void Advance(std::uint64_t nowMs);
  // Milliseconds from `nowMs` until Due may change, or none while idle with
  // nothing queued.
  std::optional<std::uint64_t> Wait(std::uint64_t nowMs) const;
  bool Running() const { return running_; }
  std::size_t Queued() const { return queue_.size(); }

 private:
  std::uint64_t packetMs_ = kPacketMs;
  std::size_t packetSamples_ = kPacketSamples;
  std::uint64_t prebufferMs_ = kPrebufferMs;
  std::size_t startSamples_ = kStartSamples;
  std::deque<std::int16_t> queue_;
  bool running_ = false;
  std::uint64_t nextMs_ = 0;   // the next slot, while running
  std::uint64_t dueMs_ = 0;    // ... or later, while catching up
  std::uint64_t firstMs_ = 0;  // when the held spurt's first samples came
};

}  // namespace telephony::sip
