/*
 * Holds played samples in a queue and lets them out one packet per slot: Add queues them, Due
 * starts a held spurt once its prebuffer fills or times out, Take cuts the packet and Advance sets
 * the next slot.
 */
#include "telephony/sip/rtp_pacer.h"

#include <algorithm>

namespace telephony::sip {

void RtpPacer::SetPacketMs(std::uint64_t packetMs) {
  packetMs_ = std::max<std::uint64_t>(packetMs, 10);
  packetSamples_ = static_cast<std::size_t>(packetMs_ * 8);
  // At 40 ms packets the prebuffer is 80 + 40 - 20 = 100 ms and the start is 800 + 320 = 1120
  // samples; at 20 ms this gives kStartSamples, 800.
  prebufferMs_ = kPrebufferMs + packetMs_ - kPacketMs;
  startSamples_ = static_cast<std::size_t>(prebufferMs_ * 8) + packetSamples_;
}

void RtpPacer::Add(std::span<const std::int16_t> samples, std::uint64_t nowMs) {
  if (samples.empty()) return;
  // The prebuffer clock starts with a spurt's first samples, not with later ones.
  if (!running_ && queue_.empty()) firstMs_ = nowMs;
  queue_.insert(queue_.end(), samples.begin(), samples.end());
  if (queue_.size() > kHeldSamples)
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - kHeldSamples));
}

void RtpPacer::KeepNewest() {
  if (queue_.size() > startSamples_)
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - startSamples_));
}

void RtpPacer::Begin(std::uint64_t nowMs) {
  if (running_) return;
  running_ = true;
  nextMs_ = dueMs_ = nowMs;
}

bool RtpPacer::Due(std::uint64_t nowMs) {
  if (running_) return nowMs >= dueMs_;
  if (queue_.empty() || (queue_.size() < startSamples_ && nowMs < firstMs_ + prebufferMs_)) return false;
  Begin(nowMs);
  return true;
}

std::vector<std::int16_t> RtpPacer::Take() {
  if (queue_.empty()) {
    running_ = false;
    return {};
  }
  const std::size_t n = std::min(queue_.size(), packetSamples_);
  std::vector<std::int16_t> packet(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
  packet.resize(packetSamples_, 0);
  return packet;
}

void RtpPacer::Advance(std::uint64_t nowMs) {
  if (!running_) return;
  nextMs_ += packetMs_;
  // Catching up: with nextMs_ at 100, a wake at 150 and 20 ms packets, nextMs_ becomes 120 and the
  // next slot is due at max(120, 160) = 160, half a packet time on.
  dueMs_ = std::max(nextMs_, nowMs + packetMs_ / 2);
}

std::optional<std::uint64_t> RtpPacer::Wait(std::uint64_t nowMs) const {
  if (running_) return dueMs_ > nowMs ? dueMs_ - nowMs : 0;
  if (queue_.empty()) return std::nullopt;
  if (queue_.size() >= startSamples_) return 0;
  const std::uint64_t start = firstMs_ + prebufferMs_;
  return start > nowMs ? start - nowMs : 0;
}

}  // namespace telephony::sip
