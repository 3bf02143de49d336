// Finding the reference in the recording in two passes. A cross-correlation
// of the two at full rate over ten minutes would need FFTs of tens of
// millions of points; the envelopes (mean magnitude per 2 ms) are a few
// hundred thousand points and still say where the reference's syllables,
// digits and gaps fall. Envelopes can match at several places (a rhythm
// repeats), so the best few places are tried at full rate over a loud
// excerpt, and the best of those is taken to the sample.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>

#include "audio/compare/compare_parts.h"

namespace audio::compare {
namespace {

constexpr double kBlockSeconds = 0.002;
constexpr std::size_t kCandidates = 8;
constexpr double kCandidateSpacingSeconds = 0.05;
constexpr long kFineBlocks = 3;  // either side of a candidate, in blocks
constexpr double kExcerptSeconds = 10;

// fftw's planner keeps global state: plans are made and destroyed one at a
// time, so comparisons may run on several threads. Running a plan is safe.
std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

std::vector<float> Envelope(std::span<const float> x, std::size_t block) {
  std::vector<float> env(x.size() / block);
  double total = 0;
  for (std::size_t i = 0; i < env.size(); ++i) {
    float sum = 0;
    for (std::size_t j = 0; j < block; ++j) sum += std::fabs(x[i * block + j]);
    env[i] = sum / static_cast<float>(block);
    total += env[i];
  }
  // Centred, so that level alone (a loud stretch of other audio) does not
  // look like a match.
  const float mean = env.empty() ? 0.0f : static_cast<float>(total / env.size());
  for (float& e : env) e -= mean;
  return env;
}

std::size_t FftSize(std::size_t atLeast) {
  std::size_t n = 1;
  while (n < atLeast) n <<= 1;
  return n;
}

// c[k + a.size() - 1] = sum over i of a[i] * b[i + k], for k from
// -(a.size() - 1) to b.size() - 1.
std::vector<float> CrossCorrelation(std::span<const float> a, std::span<const float> b) {
  const std::size_t size = FftSize(a.size() + b.size() - 1);
  const std::size_t bins = size / 2 + 1;
  FftwBuffer<float> real(fftwf_alloc_real(size));
  FftwBuffer<fftwf_complex> fa(fftwf_alloc_complex(bins));
  FftwBuffer<fftwf_complex> fb(fftwf_alloc_complex(bins));
  const int n = static_cast<int>(size);
  fftwf_plan forward, inverse;
  {
    const std::lock_guard held(PlannerLock());
    forward = fftwf_plan_dft_r2c_1d(n, real.get(), fa.get(), FFTW_ESTIMATE);
    inverse = fftwf_plan_dft_c2r_1d(n, fa.get(), real.get(), FFTW_ESTIMATE);
  }

  std::fill(real.get(), real.get() + size, 0.0f);
  std::copy(a.begin(), a.end(), real.get());
  fftwf_execute_dft_r2c(forward, real.get(), fa.get());
  std::fill(real.get(), real.get() + size, 0.0f);
  std::copy(b.begin(), b.end(), real.get());
  fftwf_execute_dft_r2c(forward, real.get(), fb.get());
  for (std::size_t i = 0; i < bins; ++i) {
    const std::complex<float> x(fa[i][0], -fa[i][1]), y(fb[i][0], fb[i][1]);
    const std::complex<float> p = x * y;
    fa[i][0] = p.real();
    fa[i][1] = p.imag();
  }
  fftwf_execute_dft_c2r(inverse, fa.get(), real.get());
  {
    const std::lock_guard held(PlannerLock());
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
  }

  std::vector<float> c(a.size() + b.size() - 1);
  const float scale = 1.0f / static_cast<float>(size);
  for (long k = -static_cast<long>(a.size() - 1); k < static_cast<long>(b.size()); ++k)
    c[static_cast<std::size_t>(k + static_cast<long>(a.size()) - 1)] =
        real[static_cast<std::size_t>(k >= 0 ? k : static_cast<long>(size) + k)] * scale;
  return c;
}

std::vector<double> PrefixOfSquares(std::span<const float> x) {
  std::vector<double> p(x.size() + 1, 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) p[i + 1] = p[i] + static_cast<double>(x[i]) * x[i];
  return p;
}

// Envelope lags (in blocks) worth trying, best first.
std::vector<long> Candidates(std::span<const float> ref, std::span<const float> rec, long spacing) {
  const std::vector<float> c = CrossCorrelation(ref, rec);
  const std::vector<double> pa = PrefixOfSquares(ref), pb = PrefixOfSquares(rec);
  const long na = static_cast<long>(ref.size()), nb = static_cast<long>(rec.size());
  // A match over a sliver of the two proves nothing.
  const long minOverlap = std::max(1L, std::min(na, nb) / 2);
  std::vector<float> score(c.size(), -1.0f);
  for (long k = -(na - 1); k < nb; ++k) {
    const long lo = std::max(0L, -k), hi = std::min(na, nb - k);
    if (hi - lo < minOverlap) continue;
    const double ea = pa[hi] - pa[lo], eb = pb[hi + k] - pb[lo + k];
    const std::size_t at = static_cast<std::size_t>(k + na - 1);
    score[at] = ea > 0 && eb > 0 ? static_cast<float>(c[at] / std::sqrt(ea * eb)) : 0.0f;
  }
  std::vector<long> picked;
  for (std::size_t round = 0; round < kCandidates; ++round) {
    const auto best = std::max_element(score.begin(), score.end());
    if (best == score.end() || *best < 0.0f) break;
    const long at = static_cast<long>(best - score.begin());
    picked.push_back(at - (na - 1));
    const long from = std::max(0L, at - spacing), to = std::min(static_cast<long>(score.size()), at + spacing + 1);
    std::fill(score.begin() + from, score.begin() + to, -1.0f);
  }
  return picked;
}

double Ncc(std::span<const float> ref, std::span<const float> rec, std::size_t from, std::size_t to, long lag) {
  double cross = 0, er = 0, ec = 0;
  constexpr std::size_t kRun = 256;  // float sums over short runs, double across them
  for (std::size_t run = from; run < to; run += kRun) {
    const std::size_t end = std::min(to, run + kRun);
    float c = 0, r = 0, e = 0;
    for (std::size_t n = run; n < end; ++n) {
      const float a = ref[n], b = rec[static_cast<std::size_t>(static_cast<long>(n) + lag)];
      c += a * b;
      r += a * a;
      e += b * b;
    }
    cross += c;
    er += r;
    ec += e;
  }
  return er > 0 && ec > 0 ? cross / std::sqrt(er * ec) : 0.0;
}

}  // namespace

Alignment Align(std::span<const float> reference, std::span<const float> recording, int rate) {
  const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(rate * kBlockSeconds)));
  const std::vector<float> refEnv = Envelope(reference, block), recEnv = Envelope(recording, block);
  if (refEnv.empty() || recEnv.empty()) return {};
  const long spacing = std::max(1L, std::lround(kCandidateSpacingSeconds / kBlockSeconds));
  const std::vector<long> candidates = Candidates(refEnv, recEnv, spacing);

  // Loud stretches of the reference, found by block energies.
  std::vector<double> blockEnergy(refEnv.size() + 1, 0.0);
  for (std::size_t i = 0; i < refEnv.size(); ++i) {
    double e = 0;
    for (std::size_t j = 0; j < block; ++j)
      e += static_cast<double>(reference[i * block + j]) * reference[i * block + j];
    blockEnergy[i + 1] = blockEnergy[i] + e;
  }
  const long n = static_cast<long>(reference.size()), m = static_cast<long>(recording.size());
  const long b = static_cast<long>(block);
  const long excerpt = std::max(b, std::lround(kExcerptSeconds * rate));
  const long half = kFineBlocks * b;

  Alignment best;
  double bestScore = -1;
  for (const long candidate : candidates) {
    const long centre = candidate * b;
    const long lo = std::max(0L, -(centre - half)), hi = std::min(n, m - (centre + half));
    if (hi - lo < b) continue;
    const long width = std::min(excerpt, hi - lo);
    long start = lo;
    double loudest = -1;
    const long firstBlock = (lo + b - 1) / b;
    for (long k = firstBlock; (k * b) + width <= hi; ++k) {
      const long endBlock = std::min(static_cast<long>(refEnv.size()), (k * b + width) / b);
      const double e = blockEnergy[endBlock] - blockEnergy[k];
      if (e > loudest) {
        loudest = e;
        start = k * b;
      }
    }
    for (long lag = centre - half; lag <= centre + half; ++lag) {
      const double ncc =
          Ncc(reference, recording, static_cast<std::size_t>(start), static_cast<std::size_t>(start + width), lag);
      if (std::fabs(ncc) > bestScore) {
        bestScore = std::fabs(ncc);
        best = {lag, std::fabs(ncc)};
      }
    }
  }
  return best;
}

}  // namespace audio::compare
