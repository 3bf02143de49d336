// Recordings made from a reference by a path whose damage is known, and
// every figure the comparison reports held against that truth.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "audio/compare/audio_compare.h"
#include "audio/compare/tests/test_signals.h"
#include "audio/dsp/dtmf_generator.h"
#include "audio/g711.h"

namespace {

using audio::compare::FrameFault;
using audio::compare::Signal;
using namespace test_signals;

constexpr int kRate = 8000;
// 8000/50 = 160 samples, one 20 ms frame.
constexpr std::size_t kFrame = kRate / 50;
constexpr double kSeconds = 4;
constexpr unsigned kSeed = 7;

// How close each figure must land to the truth.
constexpr double kDelayToleranceSamples = 1;  // at the common rate
constexpr double kGainToleranceDb = 0.5;
constexpr double kSnrToleranceDb = 2;  // where the added noise dominates
constexpr double kCorrelationTolerance = 0.01;
// Where no noise was added, the path still measures at least this clean:
// resampling and 16-bit rounding only, or G.711's own quantising.
constexpr double kCleanSnrDb = 40;
constexpr double kG711SnrDb = 30;

// Speech16k makes the reference at 16 kHz while the recording is still made from the 8 kHz speech.
enum class Source { Speech, Speech16k, Dtmf };
constexpr const char* kDtmfDigits = "159#0*D";

// One path and its known damage. The defaults describe an untouched path, and each kPaths entry
// sets only the fields that differ.
struct Path {
  const char* name;
  Source source = Source::Speech;
  double delaySeconds = 0;
  double gainDb = 0;
  std::optional<double> snrDb;  // white noise over the whole recording
  bool g711 = false;            // mu-law both ways
  std::size_t lost = 0;         // loud frames zeroed, as RTP without concealment leaves them
  std::size_t damaged = 0;      // loud frames replaced by noise as loud
  bool inverted = false;
  bool otherAudioFirst = false;  // the delay is filled by unrelated speech, not silence
};

// Each name states the damage its fields make. otherAudioFirst fills the delay with other speech,
// so it needs a nonzero delay to add anything.
const Path kPaths[] = {
    {.name = "untouched"},
    {.name = "late 37 ms, 6 dB down", .delaySeconds = 0.037, .gainDb = -6},
    {.name = "late 1.5 s after other speech, 3 dB up", .delaySeconds = 1.5, .gainDb = 3, .otherAudioFirst = true},
    {.name = "noise at 30 dB", .delaySeconds = 0.037, .snrDb = 30},
    {.name = "noise at 15 dB, 6 dB down", .delaySeconds = 1.5, .gainDb = -6, .snrDb = 15},
    {.name = "G.711 round trip", .delaySeconds = 0.037, .g711 = true},
    {.name = "frames lost", .delaySeconds = 0.037, .lost = 6},
    {.name = "frames damaged", .delaySeconds = 0.037, .damaged = 5},
    {.name = "frames lost and damaged, 3 dB up", .delaySeconds = 1.5, .gainDb = 3, .lost = 4, .damaged = 4},
    {.name = "inverted", .delaySeconds = 0.037, .gainDb = -6, .inverted = true},
    {.name = "16 kHz reference, 8 kHz recording", .source = Source::Speech16k, .delaySeconds = 0.037},
    {.name = "DTMF, late 1.5 s with noise at 30 dB", .source = Source::Dtmf, .delaySeconds = 1.5, .snrDb = 30},
};

// DTMF samples are 16-bit integers, scaled into [-1, 1) by 32768. The rate is not set here, so it
// keeps Signal's default.
Signal Dtmf() {
  Signal s;
  for (const std::int16_t v : audio::dsp::DtmfSamples(kDtmfDigits)) s.samples.push_back(v / 32768.0f);
  return s;
}

// A reference and its recording, plus the frame indices made lost and damaged, in the order they
// were picked, for matching against the report.
struct Made {
  Signal reference, recording;
  std::vector<std::size_t> lost, damaged;  // frame indices
};

// The recording is always built from the 8 kHz ref8, even when the reference is 16 kHz. So frame
// indices and delay are in 8 kHz samples.
Made Make(const Path& p) {
  Made m;
  const Signal ref8 = p.source == Source::Dtmf ? Dtmf() : Speech(kRate, kSeconds, kSeed);
  m.reference = p.source == Source::Speech16k ? Speech(16000, kSeconds, kSeed) : ref8;

  // Linear gain from dB: -6 dB gives 10^(-0.3) ≈ 0.501. Inverting only flips the sign; the test
  // still expects a gainDb of -6 for the inverted path.
  const double gain = std::pow(10.0, p.gainDb / 20) * (p.inverted ? -1 : 1);
  std::vector<float> carried(ref8.samples);
  for (float& v : carried) v = static_cast<float>(v * gain);
  // A mu-law round trip through 16-bit PCM, so the recording carries G.711 quantising.
  if (p.g711) {
    std::vector<std::uint8_t> codes;
    std::vector<std::int16_t> decoded;
    audio::EncodeG711(audio::G711Law::Mulaw, Pcm16(carried), codes);
    audio::DecodeG711(audio::G711Law::Mulaw, codes, decoded);
    for (std::size_t i = 0; i < carried.size(); ++i) carried[i] = decoded[i] / 32768.0f;
  }
  // LoudFrames may return fewer frames than asked, because it drops a pick next to the one before.
  // So the loop runs over what came back, not over lost + damaged.
  const std::vector<std::size_t> faulty = LoudFrames(ref8, p.lost + p.damaged);
  // A fixed seed keeps the noise in damaged frames the same on every run.
  std::mt19937 random(99);
  for (std::size_t i = 0; i < faulty.size(); ++i) {
    const std::size_t f = faulty[i];
    const std::span frame = std::span(carried).subspan(f * kFrame, kFrame);
    // Alternate, so lost and damaged frames sit among each other.
    const bool lose = p.damaged == 0 || (p.lost > 0 && i % 2 == 0 && m.lost.size() < p.lost);
    if (lose) {
      std::fill(frame.begin(), frame.end(), 0.0f);
      m.lost.push_back(f);
    } else {
      // The noise has the frame's own power, so damage changes the content without changing the
      // loudness.
      std::normal_distribution<double> noise(0, std::sqrt(Power(frame)));
      for (float& v : frame) v = static_cast<float>(noise(random));
      m.damaged.push_back(f);
    }
  }

  // The delay is rounded to whole samples: 0.037 s * 8000 = 296, and 1.5 s gives 12000.
  const auto delay = static_cast<std::size_t>(std::lround(p.delaySeconds * kRate));
  m.recording.samples =
      p.otherAudioFirst ? Speech(kRate, p.delaySeconds, kSeed + 1).samples : std::vector<float>(delay, 0.0f);
  // Trims or pads the lead to exactly `delay` samples, whatever length the unrelated speech came
  // out at.
  m.recording.samples.resize(delay, 0.0f);
  m.recording.samples.insert(m.recording.samples.end(), carried.begin(), carried.end());
  // A quarter second (2000 samples) of silence follows the carried audio.
  m.recording.samples.resize(m.recording.samples.size() + kRate / 4, 0.0f);
  // Noise power is the carried power (reference power times gain²) divided by the SNR as a ratio;
  // 30 dB is a ratio of 1000. It is added last, so it covers the lead and the tail too.
  if (p.snrDb) AddNoise(m.recording.samples, gain * gain * Power(ref8.samples) / std::pow(10.0, *p.snrDb / 10), 5);
  return m;
}

// Frame indices of one kind in report order, compared with the made lists as ordered vectors.
std::vector<std::size_t> FramesOf(const std::vector<FrameFault>& faults, FrameFault::Kind kind) {
  std::vector<std::size_t> frames;
  for (const FrameFault& f : faults)
    if (f.kind == kind) frames.push_back(f.frame);
  return frames;
}

TEST(KnownDamage, EveryFigureLandsNearTheTruth) {
  for (const Path& p : kPaths) {
    SCOPED_TRACE(p.name);
    const Made m = Make(p);
    const audio::compare::Report r = audio::compare::Compare(m.reference, m.recording);

    ASSERT_TRUE(r.found);
    // The delay is compared in 8 kHz samples: 37 ms gives 296 against the rounded truth of 296,
    // within one sample.
    EXPECT_NEAR(r.delayMs * kRate / 1000, std::lround(p.delaySeconds * kRate), kDelayToleranceSamples);
    EXPECT_NEAR(r.gainDb, p.gainDb, kGainToleranceDb);
    if (p.snrDb) {
      EXPECT_NEAR(r.snrDb, *p.snrDb, kSnrToleranceDb);
      const double snr = std::pow(10.0, *p.snrDb / 10);
      // With noise at SNR ratio s, the expected correlation is sqrt(s/(1+s)). 30 dB (s = 1000)
      // gives about 0.9995, and 15 dB (s ≈ 31.6) about 0.985.
      EXPECT_NEAR(r.correlation, std::sqrt(snr / (1 + snr)), kCorrelationTolerance);
    } else if (p.damaged == 0) {
      EXPECT_GE(r.snrDb, p.g711 ? kG711SnrDb : kCleanSnrDb);
      EXPECT_GE(r.correlation, 1 - kCorrelationTolerance);
    }
    // Frames are counted from the reference at 8 kHz. 4 s at 16 kHz is 64000 samples;
    // 64000*8000/16000 = 32000, and 32000/160 = 200 frames.
    EXPECT_EQ(r.frames, m.reference.samples.size() * kRate / m.reference.rate / kFrame);
    EXPECT_EQ(FramesOf(r.faults, FrameFault::Kind::Lost), m.lost);
    EXPECT_EQ(FramesOf(r.faults, FrameFault::Kind::Damaged), m.damaged);
    EXPECT_EQ(r.lostFrames, m.lost.size());
    EXPECT_EQ(r.damagedFrames, m.damaged.size());
    // Each fault's time is its frame index times 20 ms, e.g. frame 50 at 1.0 s.
    for (const FrameFault& f : r.faults) EXPECT_DOUBLE_EQ(f.seconds, f.frame * 0.020);
    EXPECT_EQ(r.clippedSamples, 0u);
    EXPECT_EQ(r.digits, p.source == Source::Dtmf ? kDtmfDigits : "");
  }
}

// Frames of the reference with sound in them that the recording never
// reached, at either end, are lost; none of those it holds are.
TEST(KnownDamage, ARecordingThatStartsLateOrEndsEarlyLosesWhatItNeverHeld) {
  const Signal reference = Speech(kRate, kSeconds, kSeed);
  // 32000/160 = 200 frames.
  const std::size_t frames = reference.samples.size() / kFrame;
  const struct {
    const char* name;
    std::size_t firstHeld, endHeld;  // frames of the reference in the recording
    // A negative delay means the recording starts partway into the reference: -40 frames is -6400
    // samples.
    long delaySamples;
  } cases[] = {
      {"ends early", 0, 150, 296},
      {"starts late", 40, frames, -40 * static_cast<long>(kFrame)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signal recording;
    // A negative delay adds no lead, so the recording begins directly with frame firstHeld.
    recording.samples.assign(static_cast<std::size_t>(std::max(0L, c.delaySamples)), 0.0f);
    recording.samples.insert(recording.samples.end(), reference.samples.begin() + c.firstHeld * kFrame,
                             reference.samples.begin() + c.endHeld * kFrame);

    const audio::compare::Report r = audio::compare::Compare(reference, recording);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.delayMs * kRate / 1000, c.delaySamples, kDelayToleranceSamples);
    EXPECT_NEAR(r.gainDb, 0, kGainToleranceDb);
    EXPECT_GE(r.snrDb, kCleanSnrDb);
    std::size_t loudOutside = 0;
    // Counts frames outside the held range that are at least as loud as the reference's mean.
    // Those must be reported lost, while quieter ones may or may not be, hence the two bounds
    // below.
    for (std::size_t f = 0; f < frames; ++f)
      if (f < c.firstHeld || f >= c.endHeld)
        loudOutside += Power(std::span(reference.samples).subspan(f * kFrame, kFrame)) >= Power(reference.samples);
    EXPECT_GE(r.lostFrames, loudOutside);
    EXPECT_LE(r.lostFrames, frames - (c.endHeld - c.firstHeld));
    EXPECT_EQ(r.damagedFrames, 0u);
    for (const FrameFault& f : r.faults) EXPECT_TRUE(f.frame < c.firstHeld || f.frame >= c.endHeld) << f.frame;
  }
}

TEST(KnownDamage, UnrelatedAudioAndSilenceAreNotFound) {
  const Signal reference = Speech(kRate, kSeconds, kSeed);
  Signal silence;
  silence.samples.assign(5 * kRate, 0.0f);
  // Unrelated speech, 5 s of silence and an empty Signal. Each time, frames are still counted from
  // the 4 s reference (200), and nothing is reported lost or damaged.
  for (const Signal& recording : {Speech(kRate, 5, kSeed + 3), silence, Signal{}}) {
    const audio::compare::Report r = audio::compare::Compare(reference, recording);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.frames, 200u);
    EXPECT_EQ(r.lostFrames + r.damagedFrames, 0u);
  }
  // A silent reference is not found, even in a recording that holds speech.
  EXPECT_FALSE(audio::compare::Compare(silence, reference).found);
}

TEST(KnownDamage, ClippingCountsSamplesAtTheFormatsFullScale) {
  Signal recording = Speech(kRate, kSeconds, kSeed);
  // Samples at full scale count as clipped at either sign.
  recording.samples[100] = 1.0f;
  recording.samples[200] = -1.0f;
  recording.samples[300] = 0.999f;  // loud, not clipped
  EXPECT_EQ(audio::compare::Compare(recording, recording).clippedSamples, 2u);
  // A-law's largest code stops short of 1.
  recording.clipLevel = audio::AlawToLinear(0xAA) / 32768.0f;
  // The lowered level makes samples 100, 200, 300 and 400 all count, hence 4.
  recording.samples[400] = recording.clipLevel;
  EXPECT_EQ(audio::compare::Compare(recording, recording).clippedSamples, 4u);
}

// A busy tone's cadence starts it again and again; it is named once, and
// the tones come in the order they were heard.
TEST(Heard, TonesAreNamedInTheOrderHeard) {
  // Two seconds of speech form the matched part, and the tones are appended after it.
  Signal recording = Speech(kRate, 2, kSeed);
  // Appends `seconds` of a sum of sines at amplitude 0.05 each. The sum is on for onSeconds and
  // off for as long again. The busy tone, 0.5 s on and 0.5 s off over 3 s, starts three times but
  // must be named once.
  const auto tone = [&](double seconds, std::initializer_list<double> hz, double onSeconds) {
    for (std::size_t n = 0; n < static_cast<std::size_t>(seconds * kRate); ++n) {
      const double t = static_cast<double>(n) / kRate;
      double v = 0;
      if (std::fmod(t, 2 * onSeconds) < onSeconds)
        for (const double f : hz) v += 0.05 * std::sin(2 * kPi * f * t);
      recording.samples.push_back(static_cast<float>(v));
    }
  };
  tone(3, {480, 620}, 0.5);  // busy
  // An onSeconds of 10 exceeds the 1.5 s length, so this tone never switches off.
  tone(1.5, {2100}, 10);     // a fax machine's answer
  const audio::compare::Report r = audio::compare::Compare(Speech(kRate, 2, kSeed), recording);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.tones, (std::vector<std::string>{"busy", "answer tone"}));
  // Neither tone may be read as DTMF digits.
  EXPECT_EQ(r.digits, "");
}

}  // namespace
