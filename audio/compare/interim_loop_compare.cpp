// A small stand-in for audio comparison, enough for a loop test: 16-bit
// PCM files, delay by brute-force cross-correlation, loss by energy per
// frame. It answers the same questions as the full comparison, only with
// fewer formats and no digit or tone detection.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/compare/audio_compare.h"

namespace audio::compare {
namespace {

// Frames last 20 ms at the recording's rate: 160 samples at 8 kHz and 960 at 48 kHz.
constexpr int kFrameMs = 20;
// Bounds the lag search: 2 s is 16000 lags at 8 kHz.
constexpr double kMaxDelaySeconds = 2.0;
// A minute of audio at most: a loop test's reference is seconds long, and
// a file claiming more is not read into memory on its word.
constexpr std::uint32_t kMaxDataBytes = 60u * 48000u * 2u * 2u;

// p[3] is widened before the shift, because p[3] << 24 on a promoted int could pass INT_MAX.
std::uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The samples of `s` resampled linearly to `rate`; good enough to line a
// reference up with a recording, which is all it is used for.
Signal AtRate(const Signal& s, int rate) {
  // Returned unchanged when the rates match, when there are no samples, or when the source rate is
  // not positive.
  if (s.rate == rate || s.samples.empty() || s.rate <= 0) return s;
  Signal out;
  out.rate = rate;
  const double step = static_cast<double>(s.rate) / rate;
  const auto n = static_cast<std::size_t>(static_cast<double>(s.samples.size()) / step);
  out.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double at = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(at);
    const float a = s.samples[k];
    const float b = k + 1 < s.samples.size() ? s.samples[k + 1] : a;
    // Interpolates between the two samples that surround the fractional position `at`. The last
    // sample has no right neighbour and is repeated.
    out.samples[i] = a + static_cast<float>(at - static_cast<double>(k)) * (b - a);
  }
  return out;
}

// Stops at the vector's end, so a window running past it sums only the samples that exist, with no
// error.
double Energy(const std::vector<float>& v, std::size_t from, std::size_t count) {
  double e = 0;
  for (std::size_t i = from; i < from + count && i < v.size(); ++i) e += double{v[i]} * v[i];
  return e;
}

double Dot(const std::vector<float>& a, std::size_t aFrom, const std::vector<float>& b, std::size_t bFrom,
           std::size_t count) {
  double d = 0;
  for (std::size_t i = 0; i < count && aFrom + i < a.size() && bFrom + i < b.size(); ++i)
    d += double{a[aFrom + i]} * b[bFrom + i];
  return d;
}

// Where the reference's loudest second lines up best with the recording,
// as the reference's start in the recording (samples), and how well.
std::pair<std::size_t, double> FindDelay(const Signal& ref, const Signal& rec) {
  // The window is one second, or the whole reference if shorter, stepped a quarter second at a
  // time. An 8 kHz, 3 s reference tries starts 0, 2000, … 16000. The strict > keeps the earliest
  // of equally loud windows.
  const std::size_t window = std::min<std::size_t>(ref.samples.size(), static_cast<std::size_t>(ref.rate));
  std::size_t start = 0;
  double loudest = -1;
  for (std::size_t at = 0; at + window <= ref.samples.size(); at += static_cast<std::size_t>(ref.rate / 4)) {
    if (const double e = Energy(ref.samples, at, window); e > loudest) loudest = e, start = at;
  }
  const double refEnergy = Energy(ref.samples, start, window);
  const auto maxLag = static_cast<std::size_t>(kMaxDelaySeconds * ref.rate);
  std::size_t best = 0;
  // Starts at 0, so only a positive correlation can be chosen; with none, the result is lag 0 with
  // score 0.
  double bestScore = 0;
  // The recording's energy under the window, slid along rather than summed afresh.
  double recEnergy = Energy(rec.samples, start, window);
  // A lag is tried only while the whole window fits in the recording after shifting.
  for (std::size_t lag = 0; lag <= maxLag && start + lag + window <= rec.samples.size(); ++lag) {
    if (lag > 0) {
      const float gone = rec.samples[start + lag - 1], come = rec.samples[start + lag + window - 1];
      // Slides the window's energy by one sample, with a clamp against rounding drift below zero.
      recEnergy = std::max(0.0, recEnergy - double{gone} * gone + double{come} * come);
    }
    if (recEnergy <= 0 || refEnergy <= 0) continue;
    // Normalised correlation of the loudest reference second with the recording shifted by `lag`.
    // Because both start at `start`, `lag` is also where the reference's first sample falls in the
    // recording.
    const double score = Dot(ref.samples, start, rec.samples, start + lag, window) / std::sqrt(refEnergy * recEnergy);
    if (score > bestScore) bestScore = score, best = lag;
  }
  return {best, bestScore};
}

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

// Reads chunk by chunk and decodes the first "data" chunk it meets, checked against the format
// seen so far. A "data" chunk before any "fmt " meets the zero defaults and is refused.
std::optional<Signal> ReadWav(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "not a regular file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4)) {
    error = "not a WAV file";
    return std::nullopt;
  }
  int channels = 0, rate = 0, bits = 0, tag = 0;
  for (unsigned char chunk[8]; in.read(reinterpret_cast<char*>(chunk), 8);) {
    const std::uint32_t size = Le32(chunk + 4);
    if (!std::memcmp(chunk, "fmt ", 4)) {
      unsigned char fmt[16];
      // A short or unreadable fmt chunk ends the walk and falls through to the "no format or data
      // chunk" error.
      if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) break;
      tag = Le16(fmt), channels = Le16(fmt + 2), rate = static_cast<int>(Le32(fmt + 4)), bits = Le16(fmt + 14);
      // Skips the rest of an fmt chunk longer than 16 bytes, plus the pad byte of an odd size.
      // size ≥ 16 here, so size - 16 does not wrap.
      in.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (!std::memcmp(chunk, "data", 4)) {
      if (tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000) {
        error = "only 16-bit PCM mono or stereo WAV files can be compared";
        return std::nullopt;
      }
      // kMaxDataBytes is 60 × 48000 × 2 × 2 = 11520000 bytes, one minute of 48 kHz 16-bit stereo.
      if (size > kMaxDataBytes) {
        error = "longer than a minute";
        return std::nullopt;
      }
      std::vector<char> bytes(size);
      in.read(bytes.data(), size);
      // gcount is used rather than `size`, so a truncated data chunk gives fewer frames instead of
      // reading past the bytes present.
      const auto frames = static_cast<std::size_t>(in.gcount()) / (2u * static_cast<unsigned>(channels));
      Signal s;
      s.rate = rate;
      s.samples.resize(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
          sum += static_cast<float>(static_cast<std::int16_t>(
                     Le16(reinterpret_cast<const unsigned char*>(bytes.data()) + (i * channels + c) * 2))) /
                 32768.0f;
        s.samples[i] = sum / static_cast<float>(channels);
      }
      return s;
    } else {
      in.seekg(size + (size & 1), std::ios::cur);
    }
  }
  error = "no format or data chunk";
  return std::nullopt;
}

Report Compare(const Signal& referenceIn, const Signal& recording) {
  // The reference is resampled to the recording's rate, so lags, frames and delay are in recording
  // samples.
  const Signal ref = AtRate(referenceIn, recording.rate);
  const std::size_t frameLen = static_cast<std::size_t>(recording.rate * kFrameMs / 1000);
  Report r;
  r.frames = frameLen ? ref.samples.size() / frameLen : 0;
  // A clipped sample adds true, which is 1.
  for (float s : recording.samples) r.clippedSamples += std::fabs(s) >= 32767.0f / 32768.0f;
  const auto [lag, score] = FindDelay(ref, recording);
  // A score under 0.3 means not found; every frame then counts as lost and the other figures keep
  // their defaults.
  r.found = score >= 0.3;
  if (!r.found) {
    r.lostFrames = r.frames;
    return r;
  }
  // At 8 kHz, a lag of 4000 is 500 ms.
  r.delayMs = 1000.0 * static_cast<double>(lag) / recording.rate;
  const std::size_t n = ref.samples.size();
  const double refE = Energy(ref.samples, 0, n), recE = Energy(recording.samples, lag, n);
  const double cross = Dot(ref.samples, 0, recording.samples, lag, n);
  // A power ratio: a recording at half amplitude gives recE/refE = 0.25 and about -6.0 dB.
  r.gainDb = refE > 0 && recE > 0 ? 10 * std::log10(recE / refE) : 0;
  r.correlation = refE > 0 && recE > 0 ? std::max(0.0, cross / std::sqrt(refE * recE)) : 0;
  // The recording scaled to the reference's level, the rest is noise.
  const double scale = recE > 0 ? cross / recE : 0;
  // Here the recording is fitted onto the reference (scale = cross / recE), and the noise is ref -
  // scale·rec expanded. The refE·1e-9 floor caps the SNR at 90 dB.
  const double noise = std::max(refE - 2 * scale * cross + scale * scale * recE, refE * 1e-9);
  r.snrDb = refE > 0 ? 10 * std::log10(refE / noise) : 0;
  for (std::size_t f = 0; f < r.frames; ++f) {
    const std::size_t at = f * frameLen;
    const double e = Energy(ref.samples, at, frameLen);
    if (e < 1e-6 * static_cast<double>(frameLen)) continue;  // silence in the reference judges nothing
    // The recording frame's energy brought to the reference's level. It is lost when under 1% of
    // the reference frame, and damaged when its own correlation is under 0.5.
    const double got = Energy(recording.samples, lag + at, frameLen) * scale * scale;
    const double c = Dot(ref.samples, at, recording.samples, lag + at, frameLen);
    // Starts as Lost and is switched only in the damaged branch.
    FrameFault fault{FrameFault::Kind::Lost, f, static_cast<double>(at) / recording.rate};
    if (got < e * 0.01) {
      ++r.lostFrames;
    } else if (c / std::sqrt(e * Energy(recording.samples, lag + at, frameLen)) < 0.5) {
      ++r.damagedFrames;
      fault.kind = FrameFault::Kind::Damaged;
    } else {
      continue;
    }
    if (r.faults.size() < kMaxFaultsListed) r.faults.push_back(fault);
  }
  return r;
}

// Names are not checked for "--" until the end. Any name's value is parsed as a number before the
// name is matched, so an unknown name with a non-numeric value reports "not a number" rather than
// "unknown threshold".
bool ParseThresholds(const std::vector<std::string>& args, Thresholds& t, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1), name.resize(eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = "no value after " + name;
      return false;
    }
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // *end == '\0' requires strtod to consume the whole value; strtod itself skips leading
    // whitespace.
    const bool number = !value.empty() && *end == '\0' && std::isfinite(v);
    // Any non-negative whole double counts: "3.0" and "1e2" give 3 and 100.
    const bool count = number && v >= 0 && v == std::floor(v);
    // --digits is matched before the numeric check, so any text is taken.
    if (name == "--digits") {
      t.digits = value;
      continue;
    }
    if (!number) {
      error = "not a number for " + name + ": " + value;
      return false;
    }
    if (name == "--min-correlation") {
      t.minCorrelation = v;
    } else if (name == "--min-snr") {
      t.minSnrDb = v;
    } else if (name == "--max-delay-ms") {
      t.maxDelayMs = v;
    } else if (name == "--max-gain-db") {
      t.maxGainDb = v;
    } else if (name == "--max-lost" || name == "--max-damaged" || name == "--max-clipped") {
      if (!count) {
        error = "not a count for " + name + ": " + value;
        return false;
      }
      (name == "--max-lost"      ? t.maxLostFrames
       : name == "--max-damaged" ? t.maxDamagedFrames
                                 : t.maxClippedSamples) = static_cast<std::size_t>(v);
    } else {
      error = "unknown threshold: " + name;
      return false;
    }
  }
  return true;
}

// When the reference was not found, every threshold that was given is a miss, phrased with the
// report's default figures.
std::vector<std::string> Misses(const Report& r, const Thresholds& t) {
  std::vector<std::string> m;
  const bool f = r.found;
  if (t.minCorrelation && (!f || r.correlation < *t.minCorrelation))
    m.push_back("correlation " + Fixed(r.correlation, 2) + " < " + Fixed(*t.minCorrelation, 2));
  if (t.minSnrDb && (!f || r.snrDb < *t.minSnrDb))
    m.push_back("snr " + Fixed(r.snrDb, 1) + " dB < " + Fixed(*t.minSnrDb, 1));
  if (t.maxLostFrames && (!f || r.lostFrames > *t.maxLostFrames))
    m.push_back("lost " + std::to_string(r.lostFrames) + " > " + std::to_string(*t.maxLostFrames));
  if (t.maxDamagedFrames && (!f || r.damagedFrames > *t.maxDamagedFrames))
    m.push_back("damaged " + std::to_string(r.damagedFrames) + " > " + std::to_string(*t.maxDamagedFrames));
  if (t.maxDelayMs && (!f || r.delayMs > *t.maxDelayMs))
    m.push_back("delay " + Fixed(r.delayMs, 0) + " ms > " + Fixed(*t.maxDelayMs, 0));
  // Judged by magnitude, so a loss of level counts like a rise.
  if (t.maxGainDb && (!f || std::fabs(r.gainDb) > *t.maxGainDb))
    m.push_back("gain " + Fixed(r.gainDb, 1) + " dB beyond " + Fixed(*t.maxGainDb, 1));
  if (t.maxClippedSamples && (!f || r.clippedSamples > *t.maxClippedSamples))
    m.push_back("clipped " + std::to_string(r.clippedSamples) + " > " + std::to_string(*t.maxClippedSamples));
  if (t.digits && (!f || r.digits != *t.digits)) m.push_back("digits \"" + r.digits + "\" != \"" + *t.digits + "\"");
  return m;
}

// Gives delay, lost frames, correlation and SNR; gain, damaged frames and clipping are left out.
std::string OneLine(const Report& r) {
  if (!r.found) return "reference not found";
  return "delay " + Fixed(r.delayMs, 0) + " ms, lost " + std::to_string(r.lostFrames) + " of " +
         std::to_string(r.frames) + " frames, correlation " + Fixed(r.correlation, 2) + ", snr " + Fixed(r.snrDb, 1) +
         " dB";
}

}  // namespace audio::compare
