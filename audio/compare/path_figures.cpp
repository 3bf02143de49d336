// The path's figures frame by frame. Lost and damaged are judged only where
// the reference was loud enough above the path's own noise to tell: a quiet
// syllable under a noisy line says nothing either way.
#include <algorithm>
#include <cmath>

#include "audio/compare/compare_parts.h"

namespace audio::compare {
namespace {

constexpr double kFrameSeconds = 0.020;
// A reference frame this far under the reference's mean frame power is
// silence, with nothing in it to lose.
constexpr double kSoundingBelowMeanDb = 35;
constexpr double kSoundingFloor = 1e-9;  // mean square, about -90 dBFS
// Judged only where the frame should stand this far above the noise.
constexpr double kJudgedAboveNoiseDb = 10;
// Lost: the recording holds at most this much of what it should (or no more
// than twice the noise).
constexpr double kLostBelowExpectedDb = 30;
// Damaged: this far below the path's typical frame SNR, and never above
// the ceiling, so a very clean path's slight variations are not damage.
constexpr double kDamagedBelowTypicalDb = 10;
constexpr double kDamagedSnrCeilingDb = 20;
constexpr double kSnrCapDb = 150;

double Db(double ratio) { return 10 * std::log10(ratio); }
double FromDb(double db) { return std::pow(10.0, db / 10); }

struct Frame {
  bool present = false;  // the recording covers all of it
  double ref = 0, rec = 0, cross = 0;
  double Residual(double gain) const { return std::max(0.0, rec - 2 * gain * cross + gain * gain * ref); }
};

double SnrDb(double signal, double residual) {
  if (signal <= 0) return -kSnrCapDb;
  if (residual <= 0) return kSnrCapDb;
  return std::clamp(Db(signal / residual), -kSnrCapDb, kSnrCapDb);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto mid = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace

PathFigures MeasurePath(std::span<const float> reference, std::span<const float> recording, long delay, int rate) {
  PathFigures figures;
  const std::size_t length = static_cast<std::size_t>(std::max(1L, std::lround(rate * kFrameSeconds)));
  figures.frames = reference.size() / length;
  std::vector<Frame> frames(figures.frames);
  const long m = static_cast<long>(recording.size());
  double meanRef = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Frame& frame = frames[f];
    const long first = static_cast<long>(f * length);
    frame.present = first + delay >= 0 && first + delay + static_cast<long>(length) <= m;
    double r = 0, c = 0, x = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const double a = reference[f * length + i];
      r += a * a;
      if (frame.present) {
        const double b = recording[static_cast<std::size_t>(first + delay) + i];
        c += b * b;
        x += a * b;
      }
    }
    frame.ref = r;
    frame.rec = c;
    frame.cross = x;
    meanRef += r;
  }
  if (frames.empty()) return figures;
  meanRef /= static_cast<double>(frames.size());
  const double sounding =
      std::max(meanRef * FromDb(-kSoundingBelowMeanDb), kSoundingFloor * static_cast<double>(length));

  double ref = 0, cross = 0;
  for (const Frame& f : frames)
    if (f.present) ref += f.ref, cross += f.cross;
  const double firstGain = ref > 0 ? cross / ref : 0;
  const double g2 = firstGain * firstGain;

  std::vector<double> residuals;
  for (const Frame& f : frames)
    if (f.present && f.ref >= sounding) residuals.push_back(f.Residual(firstGain));
  const double noise = Median(residuals);

  enum class Verdict { Fine, Lost, Damaged };
  std::vector<Verdict> verdict(frames.size(), Verdict::Fine);
  std::vector<double> judgedSnr;
  std::vector<std::size_t> judged;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    if (f.ref < sounding) continue;
    if (!f.present) {
      verdict[i] = Verdict::Lost;
      continue;
    }
    const double expected = g2 * f.ref;
    if (expected < noise * FromDb(kJudgedAboveNoiseDb)) continue;
    if (f.rec <= std::max(expected * FromDb(-kLostBelowExpectedDb), 2 * noise)) {
      verdict[i] = Verdict::Lost;
      continue;
    }
    judged.push_back(i);
    judgedSnr.push_back(SnrDb(expected, f.Residual(firstGain)));
  }
  const double damagedBelow = std::min(Median(judgedSnr) - kDamagedBelowTypicalDb, kDamagedSnrCeilingDb);
  for (std::size_t j = 0; j < judged.size(); ++j) {
    const Frame& f = frames[judged[j]];
    if (judgedSnr[j] < damagedBelow && f.Residual(firstGain) > noise * FromDb(kJudgedAboveNoiseDb))
      verdict[judged[j]] = Verdict::Damaged;
  }

  // Lost frames are counted on their own and left out of every figure, or
  // they would pull the gain down with them. The gain is the path's level,
  // taken where nothing went wrong; damaged frames do count in the
  // correlation and the SNR, as what differs from the reference.
  double fr = 0, fx = 0, sr = 0, sc = 0, sx = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    if (verdict[i] == Verdict::Lost) {
      ++figures.lostFrames;
    } else if (verdict[i] == Verdict::Damaged) {
      ++figures.damagedFrames;
    }
    if (verdict[i] != Verdict::Fine && figures.faults.size() < kMaxFaultsListed)
      figures.faults.push_back({verdict[i] == Verdict::Lost ? FrameFault::Kind::Lost : FrameFault::Kind::Damaged, i,
                                static_cast<double>(i * length) / rate});
    if (!f.present || verdict[i] == Verdict::Lost) continue;
    sr += f.ref, sc += f.rec, sx += f.cross;
    if (verdict[i] == Verdict::Fine) fr += f.ref, fx += f.cross;
  }
  if (sr > 0 && sc > 0) {
    figures.gain = fr > 0 ? fx / fr : sx / sr;
    figures.correlation = std::min(1.0, std::fabs(sx) / std::sqrt(sr * sc));
    const double residual = std::max(0.0, sc - 2 * figures.gain * sx + figures.gain * figures.gain * sr);
    figures.snrDb = SnrDb(figures.gain * figures.gain * sr, residual);
  }
  return figures;
}

}  // namespace audio::compare
