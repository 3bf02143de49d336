#include "telephony/sip/report_block.h"

#include <sys/time.h>

#include <algorithm>

namespace telephony::sip {
namespace {

// Seconds from the NTP epoch (1900) to the Unix one (1970).
constexpr std::uint64_t kNtpUnixOffset = 2208988800ULL;
// A round trip longer than this is a clock or a far end gone wrong, not a
// network: the figure is left unknown rather than shown.
constexpr std::uint64_t kMaxRoundTripUs = 60'000'000;

}  // namespace

std::uint32_t NtpMiddleNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const std::uint64_t seconds = static_cast<std::uint64_t>(tv.tv_sec) + kNtpUnixOffset;
  const std::uint64_t fraction = (static_cast<std::uint64_t>(tv.tv_usec) << 32) / 1'000'000;
  return static_cast<std::uint32_t>(((seconds & 0xFFFF) << 16) | (fraction >> 16));
}

FarReport ReadReportBlock(const ReportBlock& block, std::uint32_t nowNtp, std::uint32_t clockRate) {
  FarReport r;
  r.lost = static_cast<std::uint32_t>(std::max(0, block.lost));
  r.jitterUs = clockRate ? static_cast<std::uint32_t>(std::uint64_t{block.jitter} * 1'000'000 / clockRate) : 0;
  if (block.lsr != 0) {
    // The subtraction wraps as the 32-bit NTP middle does; a "negative"
    // result is a far end whose reply predates our report.
    const std::uint32_t units = nowNtp - block.lsr - block.dlsr;
    const std::uint64_t us = std::uint64_t{units} * 1'000'000 / 65536;
    if (units < 0x80000000u && us <= kMaxRoundTripUs) r.roundTripUs = static_cast<std::uint32_t>(us);
  }
  return r;
}

}  // namespace telephony::sip
