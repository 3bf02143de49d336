// The SIP load bench's reading of SIPp's message trace: the times that make
// its percentiles, and the calls it counts as failed.
#include "bench/sip_load_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks how the load bench turns SIPp's message trace into results. Message and CrossingMidnight
// build trace text in the layout ReadTrace parses, and Read runs it from a temporary file through
// ReadTrace and Summarize. The first test checks the counts and times that come out; the second
// checks that Percentile picks the nearest rank on unsorted, single and empty inputs.
std::string Message(const std::string& stamp, bool sent, const std::string& first, const std::string& callId,
                    const std::string& cseq) {
  // The dashed prefix is what Stamp takes as the start of a message; the blank line after the sent
  // or received line is skipped, so the request or status line becomes the message's first line.
  return "----------------------------------------------- 2026-12-13 " + stamp + "\n" +
         (sent ? "UDP message sent (300 bytes):\n\n" : "UDP message received [300] bytes :\n\n") + first +
         "\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\nCall-ID: " + callId + "\nCSeq: " + cseq +
         "\nContent-Length: 0\n\n";
}

// Call 1 completes though its INVITE went out twice and its 200 OK came
// twice; call 2 is refused as busy; call 3 never hears its BYE answered;
// call 4 crosses midnight.
const std::string kTrace =
    Message("10:00:00.000100", true, "INVITE sip:bench@127.0.0.1:5060 SIP/2.0", "1-1@127.0.0.1", "1 INVITE") +
    Message("10:00:00.500100", true, "INVITE sip:bench@127.0.0.1:5060 SIP/2.0", "1-1@127.0.0.1", "1 INVITE") +
    Message("10:00:00.500300", false, "SIP/2.0 180 Ringing", "1-1@127.0.0.1", "1 INVITE") +
    Message("10:00:00.502100", false, "SIP/2.0 200 OK", "1-1@127.0.0.1", "1 INVITE") +
    Message("10:00:00.503100", false, "SIP/2.0 200 OK", "1-1@127.0.0.1", "1 INVITE") +
    Message("10:00:00.502200", true, "ACK sip:bench@127.0.0.1:5060 SIP/2.0", "1-1@127.0.0.1", "1 ACK") +
    Message("10:00:00.510000", true, "BYE sip:bench@127.0.0.1:5060 SIP/2.0", "1-1@127.0.0.1", "2 BYE") +
    Message("10:00:00.510250", false, "SIP/2.0 200 OK", "1-1@127.0.0.1", "2 BYE") +
    Message("10:00:01.000000", true, "INVITE sip:bench@127.0.0.1:5060 SIP/2.0", "2-1@127.0.0.1", "1 INVITE") +
    Message("10:00:01.000500", false, "SIP/2.0 486 Busy Here", "2-1@127.0.0.1", "1 INVITE") +
    Message("10:00:02.000000", true, "INVITE sip:bench@127.0.0.1:5060 SIP/2.0", "3-1@127.0.0.1", "1 INVITE") +
    Message("10:00:02.001000", false, "SIP/2.0 200 OK", "3-1@127.0.0.1", "1 INVITE") +
    Message("10:00:02.002000", true, "BYE sip:bench@127.0.0.1:5060 SIP/2.0", "3-1@127.0.0.1", "2 BYE");

// The date changes between stamps, so setup runs from 23:59:59.999 to 00:00:00.001 the next day,
// which is 2 ms only because Stamp counts the day too; BYE to its 200 OK is 0.5 ms.
std::string CrossingMidnight() {
  std::string trace =
      "----------------------------------------------- 2026-12-13 23:59:59.999000\nUDP message sent (300 bytes):\n\n"
      "INVITE sip:bench@127.0.0.1:5060 SIP/2.0\nCall-ID: 4-1@127.0.0.1\nCSeq: 1 INVITE\n\n";
  trace +=
      "----------------------------------------------- 2026-12-14 00:00:00.001000\nUDP message received [300] bytes "
      ":\n\nSIP/2.0 200 OK\nCall-ID: 4-1@127.0.0.1\nCSeq: 1 INVITE\n\n";
  trace +=
      "----------------------------------------------- 2026-12-14 00:00:00.002000\nUDP message sent (300 bytes):\n\n"
      "BYE sip:bench@127.0.0.1:5060 SIP/2.0\nCall-ID: 4-1@127.0.0.1\nCSeq: 2 BYE\n\n";
  trace +=
      "----------------------------------------------- 2026-12-14 00:00:00.002500\nUDP message received [300] bytes "
      ":\n\nSIP/2.0 200 OK\nCall-ID: 4-1@127.0.0.1\nCSeq: 2 BYE\n\n";
  return trace;
}

sipload::LoadResult Read(const std::string& text) {
  // The process id in the name keeps parallel runs from sharing one file.
  const auto path = std::filesystem::temp_directory_path() / ("sip-load-trace-" + std::to_string(getpid()) + ".log");
  std::ofstream(path) << text;
  auto result = sipload::Summarize(sipload::ReadTrace(path.string()));
  std::filesystem::remove(path);
  return result;
}

TEST(SipLoadTrace, TimesEachCallFromItsFirstSendToItsFirstAnswerAndCountsTheRest) {
  // Call 1 runs from its first INVITE at .000100 to its first INVITE 200 OK at .502100, which is
  // 502 ms; the resent INVITE, the second 200 OK and the 180 do not move these times. Call 2 gets
  // 486 and call 3 never gets its BYE answered, so neither completes.
  const auto r = Read(kTrace + CrossingMidnight());
  EXPECT_EQ(r.started, 4);
  EXPECT_EQ(r.complete, 2);
  EXPECT_EQ(r.busy, 1);
  ASSERT_EQ(r.setupMs.size(), 2u);
  // Map order: call 1, then call 4.
  EXPECT_DOUBLE_EQ(r.setupMs[0], 502.0);
  EXPECT_DOUBLE_EQ(r.teardownMs[0], 0.25);
  EXPECT_DOUBLE_EQ(r.setupMs[1], 2.0);
  EXPECT_DOUBLE_EQ(r.teardownMs[1], 0.5);
}

TEST(SipLoadTrace, PercentilesTakeTheNearestRank) {
  // The values run from 100 down to 1, so Percentile has to sort them itself.
  const std::vector<double> hundred = [] {
    std::vector<double> v;
    for (int i = 100; i >= 1; --i) v.push_back(i);
    return v;
  }();
  struct {
    std::vector<double> values;
    double p;
    double expected;
  } cases[] = {
      {hundred, 50, 50}, {hundred, 99, 99}, {hundred, 100, 100}, {{7}, 99, 7}, {{3, 1, 2}, 50, 2}, {{}, 50, 0},
  };
  // The rank is p percent of the count, rounded up: 50 of 100 gives 50.999999, truncated to 50, so
  // the value is 50; 50 of {3,1,2} gives 2.499999, so rank 2, and the sorted value is 2.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(sipload::Percentile(c.values, c.p), c.expected) << c.p;
}

}  // namespace
