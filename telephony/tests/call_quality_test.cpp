// The call quality record callers read behind LINECALLSTATUS: its layout is
// a contract, so offsets are checked, not only the fields' values.
#include <gtest/gtest.h>

#include <cstddef>

#include "telephony/call_quality.h"

namespace {

using telephony::CallQuality;
using telephony::CallQualityRecord;

TEST(CallQualityRecord, FixedLayoutOfVersionOne) {
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwVersion), 0u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwSize), 4u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwKnown), 8u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwPacketsSent), 12u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwPacketsReceived), 16u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwPacketsLost), 20u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwJitterUs), 24u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwFarPacketsLost), 28u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwFarJitterUs), 32u);
  EXPECT_EQ(offsetof(LINECALLQUALITY, dwRoundTripUs), 36u);
}

// Each flag says exactly which figures count; an unknown figure is 0.
TEST(CallQualityRecord, FlagsFollowWhatIsKnown) {
  const LINECALLQUALITY sentOnly = CallQualityRecord(CallQuality{.packetsSent = 12});
  EXPECT_EQ(sentOnly.dwVersion, LINECALLQUALITY_VERSION);
  EXPECT_EQ(sentOnly.dwSize, 40u);
  EXPECT_EQ(sentOnly.dwKnown, LINECALLQUALITY_SENT);
  EXPECT_EQ(sentOnly.dwPacketsSent, 12u);

  CallQuality q;
  q.packetsSent = 750;
  q.packetsReceived = 747;
  q.packetsLost = 3;
  q.jitterUs = 2100;
  q.farPacketsLost = 1;
  q.farJitterUs = 900;
  const LINECALLQUALITY noRoundTrip = CallQualityRecord(q);
  EXPECT_EQ(noRoundTrip.dwKnown, LINECALLQUALITY_SENT | LINECALLQUALITY_RECEIVED | LINECALLQUALITY_FARREPORT);
  EXPECT_EQ(noRoundTrip.dwPacketsReceived, 747u);
  EXPECT_EQ(noRoundTrip.dwPacketsLost, 3u);
  EXPECT_EQ(noRoundTrip.dwJitterUs, 2100u);
  EXPECT_EQ(noRoundTrip.dwFarPacketsLost, 1u);
  EXPECT_EQ(noRoundTrip.dwFarJitterUs, 900u);
  EXPECT_EQ(noRoundTrip.dwRoundTripUs, 0u);

  q.roundTripUs = 0;  // a round trip under the clock's step is still known
  EXPECT_EQ(CallQualityRecord(q).dwKnown & LINECALLQUALITY_ROUNDTRIP, LINECALLQUALITY_ROUNDTRIP);
}

}  // namespace
