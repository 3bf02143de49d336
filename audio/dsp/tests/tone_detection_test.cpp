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
#include "signal.h"

namespace {

using audio::dsp::CallProgressDetector;
using audio::dsp::CallProgressTone;
using audio::dsp::DtmfDetector;
using audio::dsp::FaxTone;
using audio::dsp::FaxToneDetector;
using audio::dsp::ToneEdge;
using signal_test::Samples;

constexpr int kLeadMs = 200;

struct Case {
  const char* name;
  Samples signal;  // starts after kLeadMs of silence
  std::optional<CallProgressTone> progress;
  std::optional<FaxTone> fax;
  int maxLatencyMs;  // from the tone's start to its Start event
};

Samples Build(void (*write)(Samples&)) {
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

std::vector<Case> Cases() {
  using signal_test::Cadence;
  using signal_test::Tone;
  // Levels are the usual North American ones, quieter than DTMF.
  return {
      {"dial", Build([](Samples& s) { Tone(s, 350, 440, 3000, -13); }), CallProgressTone::Dial, {}, 1100},
      {"busy", Build([](Samples& s) { Cadence(s, 480, 620, 500, 500, 4, -24); }), CallProgressTone::Busy, {}, 1100},
      {"ring-back", Build([](Samples& s) { Cadence(s, 440, 480, 2000, 4000, 2, -19); }), CallProgressTone::Ringback, {},
       5400},
      {"congestion", Build([](Samples& s) { Cadence(s, 480, 620, 250, 250, 6, -24); }), CallProgressTone::Congestion,
       {}, 600},
      {"SIT low", Build([](Samples& s) {
         Tone(s, 913.8, 0, 330, -24);
         Tone(s, 1370.6, 0, 330, -24);
         Tone(s, 1776.7, 0, 330, -24);
       }),
       CallProgressTone::Sit, {}, 1000},
      {"SIT high", Build([](Samples& s) {
         Tone(s, 985.2, 0, 380, -24);
         Tone(s, 1428.5, 0, 380, -24);
         Tone(s, 1776.7, 0, 380, -24);
       }),
       CallProgressTone::Sit, {}, 1140},
      {"CNG", Build([](Samples& s) { Cadence(s, 1100, 0, 500, 3000, 2, -15); }), {}, FaxTone::Calling, 500},
      {"CED", Build([](Samples& s) { Tone(s, 2100, 0, 3300, -15); }), {}, FaxTone::Answer, 1000},
      {"ANS with phase reversals", Build([](Samples& s) { Tone(s, 2100, 0, 3300, -15, 450); }), {},
       FaxTone::AnswerWithPhaseReversals, 2000},
      // Near misses and things that are no tone at all.
      {"steady 480+620", Build([](Samples& s) { Tone(s, 480, 620, 3000, -24); }), {}, {}, 0},
      {"busy at a ring-back's pace", Build([](Samples& s) { Cadence(s, 480, 620, 2000, 4000, 2, -24); }), {}, {}, 0},
      {"1 kHz beep", Build([](Samples& s) { Tone(s, 1000, 0, 1000, -10); }), {}, {}, 0},
      {"speech", Build([](Samples& s) {
         const Samples speech = signal_test::SpeechLikeNoise(8000);
         s.insert(s.end(), speech.begin(), speech.end());
       }),
       {}, {}, 0},
      {"digits", Build([](Samples& s) {
         const Samples digits = audio::dsp::DtmfSamples("0123456789*#ABCD");
         s.insert(s.end(), digits.begin(), digits.end());
       }),
       {}, {}, 0},
  };
}

TEST(ToneDetection, EachToneIsHeardAsItselfAndNothingElseIsHeard) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    CallProgressDetector progress;
    FaxToneDetector fax;
    const auto progressEvents = signal_test::FeedAll(progress, c.signal);
    const auto faxEvents = signal_test::FeedAll(fax, c.signal);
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
    const auto digits = signal_test::FeedAll(dtmf, c.signal);
    EXPECT_EQ(digits.empty(), std::string(c.name) != "digits");
  }
}

}  // namespace
