// What one RTCP report block about our stream tells, read without libre so
// the arithmetic can be checked on its own.
#pragma once

#include <cstdint>
#include <optional>

namespace telephony::sip {

// A reception report block's fields as they arrived.
struct ReportBlock {
  int lost = 0;              // cumulative, signed: duplicates make it negative
  std::uint32_t jitter = 0;  // in the stream's clock units
  std::uint32_t lsr = 0;     // middle 32 bits of our sender report's NTP time; 0: none yet
  std::uint32_t dlsr = 0;    // the far end's delay since that report, 1/65536 s
};

struct FarReport {
  std::uint32_t lost = 0;
  std::uint32_t jitterUs = 0;
  std::optional<std::uint32_t> roundTripUs;
};

// nowNtp: the middle 32 bits of the NTP clock when the block arrived.
FarReport ReadReportBlock(const ReportBlock& block, std::uint32_t nowNtp, std::uint32_t clockRate);
// The middle 32 bits of the wall clock in NTP form, as sender reports carry it.
std::uint32_t NtpMiddleNow();

}  // namespace telephony::sip
