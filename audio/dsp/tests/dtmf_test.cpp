// DTMF out and back in: what the generator sounds, the detector hears once
// per digit and where it was sounded, also through a G.711 call path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/dtmf_generator.h"
#include "test_signals.h"

namespace {

using audio::dsp::DtmfDetector;
using audio::dsp::DtmfEvent;
using audio::dsp::DtmfSamples;
using audio::dsp::DtmfShape;
using audio::dsp::ToneEdge;
using signal_test::Samples;

constexpr std::uint64_t kLeadSamples = 800;  // 100 ms of silence first
// The detector is sure of a digit a couple of its 102-sample blocks in.
constexpr std::uint64_t kMaxLagSamples = 320;

Samples Sounded(const std::string& digits, const DtmfShape& shape) {
  Samples s;
  signal_test::Silence(s, 100);
  const Samples tone = DtmfSamples(digits, shape);
  s.insert(s.end(), tone.begin(), tone.end());
  signal_test::Silence(s, 200);
  return s;
}

std::string Starts(const std::vector<DtmfEvent>& events) {
  std::string digits;
  for (const DtmfEvent& e : events)
    if (e.edge == ToneEdge::Start) digits += e.tone;
  return digits;
}

TEST(Dtmf, EachDigitIsHeardOnceWhereItWasSoundedAlsoThroughG711) {
  const DtmfShape shape{.onMs = 60, .offMs = 60, .levelDbm0 = -10};
  const std::uint64_t digitSamples = 8 * 60;
  struct Path {
    const char* name;
    Samples (*through)(const Samples&);
  };
  const Path paths[] = {
      {"linear", [](const Samples& s) { return s; }},
      {"u-law", [](const Samples& s) { return signal_test::Companded(s, audio::G711Law::Mulaw); }},
      {"a-law", [](const Samples& s) { return signal_test::Companded(s, audio::G711Law::Alaw); }},
  };
  for (const Path& path : paths) {
    for (const char digit : std::string("0123456789*#ABCD")) {
      SCOPED_TRACE(std::string(path.name) + " " + digit);
      DtmfDetector detector;
      const auto events = signal_test::FeedAll(detector, path.through(Sounded(std::string(1, digit), shape)));
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].tone, digit);
      EXPECT_EQ(events[0].edge, ToneEdge::Start);
      EXPECT_GE(events[0].at, kLeadSamples);
      EXPECT_LE(events[0].at, kLeadSamples + kMaxLagSamples);
      EXPECT_EQ(events[1].tone, digit);
      EXPECT_EQ(events[1].edge, ToneEdge::End);
      EXPECT_GE(events[1].at, kLeadSamples + digitSamples);
      EXPECT_LE(events[1].at, kLeadSamples + digitSamples + kMaxLagSamples);
    }
  }
}

// Fast dialling: each digit starts and ends in turn, none doubled or lost.
TEST(Dtmf, AStringWithShortGapsComesBackInOrder) {
  const std::string digits = "0123456789*#ABCD95#";
  for (const int gapMs : {40, 25}) {
    SCOPED_TRACE(gapMs);
    DtmfDetector detector;
    const auto events = signal_test::FeedAll(detector, Sounded(digits, {.onMs = 45, .offMs = gapMs, .levelDbm0 = -20}));
    EXPECT_EQ(Starts(events), digits);
    ASSERT_EQ(events.size(), 2 * digits.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].edge, i % 2 ? ToneEdge::End : ToneEdge::Start) << i;
      if (i > 0) {
        EXPECT_GT(events[i].at, events[i - 1].at) << i;
      }
    }
  }
}

// The quality table: every key once, none extra, at each level and twist,
// keyed fast (40 ms on, 40 ms off), straight and through either G.711 law.
// The level is the louder tone's; with twist the other tone is 4 dB below
// it (positive twist: the high group louder).
TEST(Dtmf, DetectionTableEveryKeyOnceAtEachLevelTwistAndLaw) {
  const std::string keys = "0123456789*#ABCD";
  struct Path {
    const char* name;
    Samples (*through)(const Samples&);
  };
  const Path paths[] = {
      {"linear", [](const Samples& s) { return s; }},
      {"u-law", [](const Samples& s) { return signal_test::Companded(s, audio::G711Law::Mulaw); }},
      {"a-law", [](const Samples& s) { return signal_test::Companded(s, audio::G711Law::Alaw); }},
  };
  std::vector<std::string> missed;
  int cases = 0;
  for (const Path& path : paths) {
    for (int level = -3; level >= -30; level -= 3) {
      for (const int twist : {4, 0, -4}) {
        const double low = twist > 0 ? level - twist : level;
        const double high = twist < 0 ? level + twist : level;
        Samples s;
        signal_test::Silence(s, 100);
        for (char key : keys) {
          signal_test::DtmfKey(s, key, 40, low, high);
          signal_test::Silence(s, 40);
        }
        signal_test::Silence(s, 200);
        DtmfDetector detector;
        const auto events = signal_test::FeedAll(detector, path.through(s));
        ++cases;
        if (Starts(events) != keys || events.size() != 2 * keys.size())
          missed.push_back(std::string(path.name) + " " + std::to_string(level) + " dBm0 twist " +
                           std::to_string(twist) + ": heard \"" + Starts(events) + "\"");
      }
    }
  }
  EXPECT_EQ(cases, 90);
  std::string report;
  for (const std::string& m : missed) report += m + "\n";
  EXPECT_TRUE(missed.empty()) << report;
}

// The shape is the generator's: its length, its level and what it skips.
TEST(Dtmf, GeneratorShapeAndLimitsOfHearing) {
  struct Case {
    const char* text;
    DtmfShape shape;
    std::size_t samples;
    const char* heard;
  };
  const Case cases[] = {
      {"1x2 ;3\n", {.onMs = 100, .offMs = 50}, 3 * 8 * 150, "123"},
      {"", {}, 0, ""},
      {"abc", {}, 0, ""},  // lower case is not a digit
      {"5", {.onMs = 100, .offMs = 100, .levelDbm0 = -35}, 8 * 200, "5"},
      {"5", {.onMs = 100, .offMs = 100, .levelDbm0 = -50}, 8 * 200, ""},  // below what the detector hears
      {"5", {.onMs = 20, .offMs = 100, .levelDbm0 = -10}, 8 * 120, ""},   // too short to be a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Samples tone = DtmfSamples(c.text, c.shape);
    EXPECT_EQ(tone.size(), c.samples);
    DtmfDetector detector;
    EXPECT_EQ(Starts(signal_test::FeedAll(detector, Sounded(c.text, c.shape))), c.heard);
  }
}

// Digits past the generator's queue are not lost on the way to samples.
TEST(Dtmf, LongStringIsSoundedWhole) {
  std::string digits;
  for (int i = 0; i < 20; ++i) digits += "0123456789";
  const DtmfShape shape{.onMs = 50, .offMs = 50};
  EXPECT_EQ(DtmfSamples(digits, shape).size(), digits.size() * 8 * 100);
}

}  // namespace
