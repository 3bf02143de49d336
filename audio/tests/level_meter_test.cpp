// The level meter: what a window of samples reads, and how a reading ages.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/level_meter.h"

namespace {

using audio::LevelMeter;
using std::chrono::milliseconds;

std::vector<std::int16_t> Sine(double amplitude, std::size_t count) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * i / 8000.0)));
  return out;
}

std::vector<std::int16_t> Square(std::size_t count) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = (i / 4) % 2 ? 32767 : -32768;
  return out;
}

TEST(LevelMeter, ReadsThePeakOfWhatWasFed) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    double db;
    double tolerance;
  };
  const Case cases[] = {
      {"nothing fed", {}, -100, 0},
      {"digital silence", std::vector<std::int16_t>(160, 0), -100, 0},
      {"full-scale square", Square(160), 0, 0.01},
      {"sine 20 dB down", Sine(32768 * 0.1, 160), -20, 0.1},
      {"one quiet sample", {0, 1, 0}, -90.3, 0.1},
  };
  const auto t0 = LevelMeter::Clock::time_point{} + milliseconds(1000000);
  for (const Case& c : cases) {
    LevelMeter meter;
    meter.Feed(c.samples, t0);
    EXPECT_NEAR(meter.PeakDb(t0 + milliseconds(10)), c.db, c.tolerance) << c.name;
  }
}

TEST(LevelMeter, AReadingKeepsTheLastWindowThenFallsToSilence) {
  LevelMeter meter;
  const auto t0 = LevelMeter::Clock::time_point{} + milliseconds(1000000);
  meter.Feed(Square(160), t0);
  // A quiet stretch in the next window does not hide the loud one yet.
  meter.Feed(Sine(3277, 160), t0 + milliseconds(100));
  EXPECT_NEAR(meter.PeakDb(t0 + milliseconds(150)), 0, 0.01);
  // Once the loud window is two behind, only the quiet one counts.
  meter.Feed(Sine(3277, 160), t0 + milliseconds(200));
  EXPECT_NEAR(meter.PeakDb(t0 + milliseconds(210)), -20, 0.1);
  // Nothing fed: the reading ages out.
  EXPECT_NEAR(meter.PeakDb(t0 + milliseconds(310)), -20, 0.1);
  EXPECT_EQ(meter.PeakDb(t0 + milliseconds(400)), LevelMeter::kSilenceDb);
  // A feed after a gap starts clean, without the old window.
  meter.Feed(std::vector<std::int16_t>(160, 0), t0 + milliseconds(1000));
  EXPECT_EQ(meter.PeakDb(t0 + milliseconds(1010)), LevelMeter::kSilenceDb);
}

}  // namespace
