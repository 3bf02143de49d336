// Call-progress and fax/modem tones written from their nominal frequencies
// and cadences: each is heard as itself by its detector and as nothing by
// the others, and speech, a beep or digits are heard as no tone at all.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/dsp/call_progress_detector.h"
#include "audio/dsp/dtmf_detector.h"
#include "audio/dsp/dtmf_generator.h"
#include "audio/dsp/fax_tone_detector.h"
#include "test_signals.h"

namespace {

using audio::dsp::CallProgressDetector;
using audio::dsp::CallProgressTone;
using audio::dsp::DtmfDetector;
using audio::dsp::FaxTone;
using audio::dsp::FaxToneDetector;
using audio::dsp::ToneEdge;
using signal_test::Samples;

constexpr int kLeadMs = 200;

using Write = void (*)(Samples&);

struct Case {
  const char* name;
  std::optional<CallProgressTone> progress;
  std::optional<FaxTone> fax;
  int maxLatencyMs;  // from the tone's start to its Start event
  Write write;       // the signal, after kLeadMs of silence
};

Samples Build(Write write) {
  Samples s;
  signal_test::Silence(s, kLeadMs);
  write(s);
  // Long enough after the tone for a ring-back's pause to have run out.
  signal_test::Silence(s, 6000);
  return s;
}

// Only the tone's own events, each start followed by its end (a calling
// tone is heard burst by burst), the first within the latency.
template <typename Event, typename Tone>
void ExpectTone(const std::vector<Event>& events, Tone tone, int maxLatencyMs) {
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.size() % 2, 0u);
  EXPECT_GE(events[0].at, 8u * kLeadMs);
  EXPECT_LE(events[0].at, 8u * (kLeadMs + maxLatencyMs));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].tone, tone) << i;
    EXPECT_EQ(events[i].edge, i % 2 ? ToneEdge::End : ToneEdge::Start) << i;
    if (i > 0) {
      EXPECT_GT(events[i].at, events[i - 1].at) << i;
    }
  }
}

// The two sets of SIT frequencies networks use, at two segment lengths.
void SitLow(Samples& s) {
  for (const double f : {913.8, 1370.6, 1776.7}) signal_test::Tone(s, f, 0, 330, -24);
}
void SitHigh(Samples& s) {
  for (const double f : {985.2, 1428.5, 1776.7}) signal_test::Tone(s, f, 0, 380, -24);
}
void Speech(Samples& s) {
  const Samples speech = signal_test::SpeechLikeNoise(8000);
  s.insert(s.end(), speech.begin(), speech.end());
}
void Digits(Samples& s) {
  const Samples digits = audio::dsp::DtmfSamples("0123456789*#ABCD");
  s.insert(s.end(), digits.begin(), digits.end());
}

using signal_test::Cadence;
using signal_test::Tone;
constexpr auto kRingback = CallProgressTone::Ringback;
constexpr auto kReversals = FaxTone::AnswerWithPhaseReversals;

// Levels are the usual North American ones, quieter than DTMF.
const Case kCases[] = {
    {"dial", CallProgressTone::Dial, {}, 1100, [](Samples& s) { Tone(s, 350, 440, 3000, -13); }},
    {"busy", CallProgressTone::Busy, {}, 1100, [](Samples& s) { Cadence(s, 480, 620, 500, 500, 4, -24); }},
    {"ring-back", kRingback, {}, 5400, [](Samples& s) { Cadence(s, 440, 480, 2000, 4000, 2, -19); }},
    {"congestion", CallProgressTone::Congestion, {}, 600, [](Samples& s) { Cadence(s, 480, 620, 250, 250, 6, -24); }},
    {"SIT low", CallProgressTone::Sit, {}, 1000, SitLow},
    {"SIT high", CallProgressTone::Sit, {}, 1140, SitHigh},
    {"CNG", {}, FaxTone::Calling, 500, [](Samples& s) { Cadence(s, 1100, 0, 500, 3000, 2, -15); }},
    {"CED", {}, FaxTone::Answer, 1000, [](Samples& s) { Tone(s, 2100, 0, 3300, -15); }},
    {"ANS with phase reversals", {}, kReversals, 2000, [](Samples& s) { Tone(s, 2100, 0, 3300, -15, 450); }},
    // Near misses and things that are no tone at all.
    {"steady 480+620", {}, {}, 0, [](Samples& s) { Tone(s, 480, 620, 3000, -24); }},
    {"busy at a ring-back's pace", {}, {}, 0, [](Samples& s) { Cadence(s, 480, 620, 2000, 4000, 2, -24); }},
    {"1 kHz beep", {}, {}, 0, [](Samples& s) { Tone(s, 1000, 0, 1000, -10); }},
    {"speech", {}, {}, 0, Speech},
    {"digits", {}, {}, 0, Digits},
};

TEST(ToneDetection, EachToneIsHeardAsItselfAndNothingElseIsHeard) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Samples signal = Build(c.write);
    CallProgressDetector progress;
    FaxToneDetector fax;
    const auto progressEvents = signal_test::FeedAll(progress, signal);
    const auto faxEvents = signal_test::FeedAll(fax, signal);
    if (c.progress) {
      ExpectTone(progressEvents, *c.progress, c.maxLatencyMs);
    } else {
      EXPECT_TRUE(progressEvents.empty()) << audio::dsp::CallProgressToneName(progressEvents[0].tone);
    }
    if (c.fax) {
      ExpectTone(faxEvents, *c.fax, c.maxLatencyMs);
    } else {
      EXPECT_TRUE(faxEvents.empty()) << audio::dsp::FaxToneName(faxEvents[0].tone);
    }
    // None of the tones is a digit; "digits" is the one that should be.
    DtmfDetector dtmf;
    const auto digits = signal_test::FeedAll(dtmf, signal);
    EXPECT_EQ(digits.empty(), std::string(c.name) != "digits");
  }
}

// A line hears one tone after another: each ends before the next starts.
TEST(ToneDetection, DialToneThenBusy) {
  Samples s;
  signal_test::Silence(s, kLeadMs);
  Tone(s, 350, 440, 2000, -13);
  signal_test::Silence(s, 300);
  Cadence(s, 480, 620, 500, 500, 3, -24);
  signal_test::Silence(s, 1000);
  CallProgressDetector detector;
  const auto events = signal_test::FeedAll(detector, s);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].tone, CallProgressTone::Dial);
  EXPECT_EQ(events[1].tone, CallProgressTone::Dial);
  // The dial tone's end is heard within a few tens of ms of it.
  EXPECT_NEAR(static_cast<double>(events[1].at), 8.0 * (kLeadMs + 2000), 8.0 * 60);
  EXPECT_EQ(events[2].tone, CallProgressTone::Busy);
  EXPECT_EQ(events[3].tone, CallProgressTone::Busy);
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].edge, i % 2 ? ToneEdge::End : ToneEdge::Start);
}

}  // namespace
