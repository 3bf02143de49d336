// Audio that crossed a call: a test signal, the WAV files a phone plays and
// records, and whether what arrived is the signal after telephone coding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace siptest {

using Samples = std::vector<std::int16_t>;

// A sweep through the voice band: no two stretches of it look alike, so it
// lines up with its copy in one place only. Silence follows it because a
// phone keeps the last ~100 ms of a call in its jitter buffer.
inline Samples TestSignal(int leadMs, int sweepMs, int tailMs) {
  Samples s(static_cast<std::size_t>(leadMs) * 8, 0);
  const double seconds = sweepMs / 1000.0;
  for (int n = 0; n < sweepMs * 8; ++n) {
    const double t = n / 8000.0;
    const double phase = 2 * std::numbers::pi * (300 * t + (3000 - 300) * t * t / (2 * seconds));
    s.push_back(static_cast<std::int16_t>(8000 * std::sin(phase)));
  }
  s.resize(s.size() + static_cast<std::size_t>(tailMs) * 8, 0);
  return s;
}

inline void WriteWav(const std::filesystem::path& path, const Samples& samples, std::uint32_t rate = 8000) {
  const auto put = [](std::ofstream& f, std::uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) f.put(static_cast<char>((v >> (8 * b)) & 0xFF));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  put(f, 36 + data, 4);
  f.write("WAVEfmt ", 8);
  put(f, 16, 4);
  put(f, 1, 2);  // PCM
  put(f, 1, 2);  // mono
  put(f, rate, 4);
  put(f, rate * 2, 4);
  put(f, 2, 2);
  put(f, 16, 2);
  f.write("data", 4);
  put(f, data, 4);
  for (std::int16_t v : samples) put(f, static_cast<std::uint16_t>(v), 2);
}

// The samples of a 16-bit mono WAV at `rate` (8 kHz unless a wideband
// codec was used), read to the end of the file: the phone may not yet have
// written the data size when the call ends. Empty when the file is not such
// a WAV.
inline Samples ReadWav(const std::filesystem::path& path, std::uint32_t rate = 8000) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return {};
  bool pcm8k = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt " && at + 24 <= bytes.size()) {
      pcm8k = (u32(at + 8) & 0xFFFF) == 1 && (u32(at + 8) >> 16) == 1 && u32(at + 12) == rate &&
              (u32(at + 22) & 0xFFFF) == 16;
    }
    if (id == "data") {
      if (!pcm8k) return {};
      Samples out((bytes.size() - at - 8) / 2);
      std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

inline std::size_t Onset(const Samples& s, std::size_t from = 0) {
  for (std::size_t n = from; n < s.size(); ++n)
    if (std::abs(s[n]) > 1000) return n;
  return s.size();
}

// Signal to error ratio, in dB, of `heard` from `at` against `sent`.
inline double Snr(const Samples& sent, std::size_t from, std::size_t count, const Samples& heard, std::ptrdiff_t at) {
  double signal = 0, error = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::ptrdiff_t h = at + static_cast<std::ptrdiff_t>(k);
    const double x = sent[from + k];
    const double y = h >= 0 && h < static_cast<std::ptrdiff_t>(heard.size()) ? heard[static_cast<std::size_t>(h)] : 0;
    signal += x * x;
    error += (x - y) * (x - y);
  }
  return 10 * std::log10((signal + 1) / (error + 1));
}

// The share of the signal's 20 ms frames that arrived intact. G.711 keeps a
// voice-band sweep some 35 dB above its coding noise, so 25 dB tells coding
// from damage. A jitter buffer may slip the stream by whole packets while
// it settles, so each frame may sit a few 10 ms steps from where the first
// one did; a lost packet costs the two frames it straddles.
inline double IntactShare(const Samples& sent, const Samples& heard) {
  const std::size_t start = Onset(sent);
  const std::size_t heardStart = Onset(heard);
  if (start >= sent.size() || heardStart >= heard.size()) return 0;
  // The onset finds the first loud sample; the exact lag is the best fit
  // around it.
  std::ptrdiff_t lag = static_cast<std::ptrdiff_t>(heardStart) - static_cast<std::ptrdiff_t>(start);
  double best = -1e9;
  const std::ptrdiff_t rough = lag;
  for (std::ptrdiff_t d = -80; d <= 80; ++d) {
    const double snr = Snr(sent, start, 800, heard, static_cast<std::ptrdiff_t>(start) + rough + d);
    if (snr > best) best = snr, lag = rough + d;
  }
  std::size_t frames = 0, intact = 0;
  for (std::size_t from = start; from + 160 <= sent.size() && Onset(sent, from) < from + 160; from += 160) {
    ++frames;
    double frameBest = -1e9;
    for (std::ptrdiff_t slip = -6; slip <= 6; ++slip)
      frameBest = std::max(frameBest, Snr(sent, from, 160, heard, static_cast<std::ptrdiff_t>(from) + lag + slip * 80));
    intact += frameBest >= 25;
  }
  return frames ? static_cast<double>(intact) / static_cast<double>(frames) : 0;
}

}  // namespace siptest
