// What a far end's report block says about the line's stream.
#include <gtest/gtest.h>

#include "telephony/sip/report_block.h"

namespace {

using telephony::sip::ReadReportBlock;

using telephony::sip::ReportBlock;

// Fields go in the order of ReportBlock's members, so each case below reads as lost, jitter, then
// the echoed and delay values used for the round trip.
ReportBlock Block(int lost, std::uint32_t jitter, std::uint32_t lsr, std::uint32_t dlsr) {
  return ReportBlock{lost, jitter, lsr, dlsr};
}

TEST(ReportBlock, LossJitterAndRoundTrip) {
  struct Case {
    const char* what;
    ReportBlock block;
    std::uint32_t now;
    std::uint32_t lost;
    // Jitter in the block is in clock units; at the 8000 Hz given to ReadReportBlock, 16 units
    // become 16/8000 s, the 2000 us expected below.
    std::uint32_t jitterUs;
    std::optional<std::uint32_t> roundTripUs;
  };
  // In the wrap case, 0x00000100 minus 0xFFFFFF00 is 0x200 modulo 2^32; taking off the 0x100 delay
  // leaves 256/65536 s, truncated to 3906 us.
  const Case cases[] = {
      {"no sender report echoed yet", Block(3, 16, 0, 0), 0x12345678, 3, 2000, std::nullopt},
      // 1/65536 s units: 0x0800 is 31.25 ms, less a delay of 0x0400.
      {"echo minus the far end's delay", Block(0, 0, 0x10000000, 0x0400), 0x10000800, 0, 0, 15625},
      {"the middle of the clock wraps", Block(0, 0, 0xFFFFFF00, 0x0100), 0x00000100, 0, 0, 3906},
      {"duplicates make the count negative", Block(-5, 0, 0, 0), 0, 0, 0, std::nullopt},
      {"a reply before the report was sent", Block(0, 0, 0x10000800, 0), 0x10000000, 0, 0, std::nullopt},
      {"a delay longer than a minute", Block(0, 0, 0x10000000, 0), 0x10000000 + 61 * 65536, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // The third argument is the clock rate in Hz that turns jitter units into microseconds.
    const auto r = ReadReportBlock(c.block, c.now, 8000);
    EXPECT_EQ(r.lost, c.lost) << c.what;
    EXPECT_EQ(r.jitterUs, c.jitterUs) << c.what;
    EXPECT_EQ(r.roundTripUs, c.roundTripUs) << c.what;
  }
}

}  // namespace
