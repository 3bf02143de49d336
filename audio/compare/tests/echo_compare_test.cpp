// A reference against what an echoing far end sends back: the comparison
// finds it at the delay the way took, counts the frames that went missing,
// and judges the figures against the thresholds a person typed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "audio/compare/audio_compare.h"
#include "audio/tests/riff_builder.h"

namespace {

using namespace audio::compare;

constexpr int kRate = 8000;

// Gaussian noise from a fixed seed, so every run builds the same signal. Each sample is clamped to
// ±0.99, so no sample reaches ±1.
std::vector<float> Noise(std::size_t n, unsigned seed, float level) {
  std::mt19937 pick(seed);
  std::normal_distribution<float> d(0, level);
  std::vector<float> v(n);
  for (auto& s : v) s = std::clamp(d(pick), -0.99f, 0.99f);
  return v;
}

// What comes back: silence for the delay, the reference at `gain`, a faint
// hiss over all of it, and silence after.
Signal Echo(const Signal& ref, int delayMs, float gain) {
  // Delay in samples, multiplied before dividing to stay exact: 84 ms at 8000 Hz gives
  // 84*8000/1000 = 672 samples of lead.
  const std::size_t lead = static_cast<std::size_t>(delayMs) * kRate / 1000;
  // Total length is the lead, the reference, and half a second (kRate/2 = 4000 samples) of tail.
  Signal rec{std::vector<float>(lead + ref.samples.size() + kRate / 2, 0.0f), kRate};
  for (std::size_t i = 0; i < ref.samples.size(); ++i) rec.samples[lead + i] = gain * ref.samples[i];
  // The hiss uses seed 99, which differs from the reference's seed 7, so it does not repeat the
  // reference.
  const auto hiss = Noise(rec.samples.size(), 99, 0.001f);
  for (std::size_t i = 0; i < hiss.size(); ++i) rec.samples[i] += hiss[i];
  return rec;
}

// Three seconds at 8 kHz is 24000 samples, which is 150 frames of 160 samples. That is the frame
// count the tests expect.
const Signal kReference{Noise(3 * kRate, 7, 0.2f), kRate};

TEST(EchoCompare, FindsTheReferenceAtTheDelayOfTheWay) {
  struct Case {
    int delayMs;
    float gain;
  };
  // The cases are no delay, a short delay at half gain, and a long 1.5 s delay.
  for (const Case c : {Case{0, 1.0f}, Case{84, 0.5f}, Case{1500, 1.0f}}) {
    SCOPED_TRACE(c.delayMs);
    const Report r = Compare(kReference, Echo(kReference, c.delayMs, c.gain));
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.delayMs, c.delayMs, 5.0);
    EXPECT_EQ(r.frames, 150u);
    EXPECT_EQ(r.lostFrames, 0u);
    EXPECT_GT(r.correlation, 0.95);
    EXPECT_GT(r.snrDb, 20.0);
    // Half gain gives 20*log10(0.5) ≈ -6.02 dB.
    EXPECT_NEAR(r.gainDb, 20 * std::log10(c.gain), 1.0);
  }
}

TEST(EchoCompare, FramesThatCameBackSilentAreLostAndJudgedSo) {
  Signal rec = Echo(kReference, 80, 1.0f);
  // Five whole frames from the reference's second second.
  const std::size_t from = 640 + kRate, count = 5 * 160;
  // 640 is the 80 ms lead in samples, and kRate is one second into the reference. So reference
  // frame 8000/160 = 50 is the first zeroed, and frames 50 to 54 are cleared.
  std::fill(rec.samples.begin() + from, rec.samples.begin() + from + count, 0.0f);
  const Report r = Compare(kReference, rec);
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.lostFrames, 5u);
  ASSERT_FALSE(r.faults.empty());
  EXPECT_EQ(r.faults.front().frame, 50u);

  Thresholds strict, lenient;
  std::string error;
  // Both spellings are exercised: the value as the next argument, and --option=value.
  ASSERT_TRUE(ParseThresholds({"--max-lost", "0"}, strict, error)) << error;
  ASSERT_TRUE(ParseThresholds({"--max-lost=5"}, lenient, error)) << error;
  // Five lost frames exceed a maximum of 0, giving one miss. They equal the lenient maximum of 5
  // and pass, so the limit is inclusive.
  EXPECT_EQ(Misses(r, strict).size(), 1u);
  EXPECT_TRUE(Misses(r, lenient).empty());
}

TEST(EchoCompare, SomethingElseEntirelyIsNotFoundAndMissesEveryThreshold) {
  // Five seconds of noise from another seed, unrelated to the reference.
  const Report r = Compare(kReference, Signal{Noise(5 * kRate, 8, 0.2f), kRate});
  EXPECT_FALSE(r.found);
  Thresholds t;
  std::string error;
  ASSERT_TRUE(ParseThresholds({"--min-correlation", "0.1", "--max-delay-ms", "2000"}, t, error)) << error;
  // With nothing found, both the correlation and the delay threshold give a miss, hence 2.
  EXPECT_EQ(Misses(r, t).size(), 2u);
}

TEST(EchoCompare, ThresholdsAreTakenInBothSpellingsAndNothingElse) {
  Thresholds t;
  std::string error;
  ASSERT_TRUE(
      ParseThresholds({"--min-correlation", "0.9", "--min-snr=20", "--max-lost", "2", "--max-delay-ms=300"}, t, error))
      << error;
  EXPECT_EQ(t.minCorrelation, 0.9);
  EXPECT_EQ(t.minSnrDb, 20.0);
  EXPECT_EQ(t.maxLostFrames, 2u);
  EXPECT_EQ(t.maxDelayMs, 300.0);
  // An option that was not given leaves maxGainDb unset.
  EXPECT_FALSE(t.maxGainDb);

  // The bad lists are: an unknown option, a missing value, a value that is not a number, a
  // negative count, and a bare value with no option. Each must fail and leave a message.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--loudness", "3"}, {"--min-snr"}, {"--min-snr", "twenty"}, {"--max-lost", "-1"}, {"0.9"}}) {
    SCOPED_TRACE(bad.front());
    Thresholds ignored;
    error.clear();
    EXPECT_FALSE(ParseThresholds(bad, ignored, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(EchoCompare, ReadsA16BitFileAndRefusesWhatIsNoFile) {
  // The process id in the folder name keeps concurrent test runs from sharing files.
  const auto folder = std::filesystem::temp_directory_path() / ("telmora-compare-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // 16384 and -16384 are half of 32768, so they read as ±0.5.
  const std::int16_t samples[] = {0, 16384, -16384, 32767};
  const std::string wav = (folder / "four.wav").string();
  std::ofstream(wav, std::ios::binary) << riff::Wave(
      riff::Fmt(riff::Pcm(1, 8000, 16)) +
      riff::Chunk("data", std::string(reinterpret_cast<const char*>(samples), sizeof samples)));
  std::string error;
  const auto s = ReadWav(wav, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->rate, 8000);
  ASSERT_EQ(s->samples.size(), 4u);
  EXPECT_FLOAT_EQ(s->samples[1], 0.5f);
  EXPECT_FLOAT_EQ(s->samples[2], -0.5f);

  // A directory path must be refused with a message.
  EXPECT_FALSE(ReadWav(folder.string(), error));
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
