// A small comparison that answers the contract plainly until the full one
// (FFT correlation, G.711 and 8-bit files, digits and tones heard) takes
// its place: 16-bit PCM files, a brute-force search for the delay, and
// per-frame losses judged by energy. Enough for a check's pass or fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/compare/audio_compare.h"

namespace audio::compare {

namespace {

// Five minutes of 48 kHz stereo and then some: a longer file is not a call.
constexpr std::size_t kMaxFileBytes = 64u << 20;
// Every signal is brought to this rate by ToRate before it is compared, so frames, lags and probe
// lengths below are all counts of 8 kHz samples.
constexpr int kRate = 8000;
// 8000 / 50 = 160 samples per frame.
constexpr std::size_t kFrame = kRate / 50;  // 20 ms
// How much of the reference is searched for, and how far into the
// recording: a brute-force search costs their product.
constexpr std::size_t kProbe = kRate / 4;
constexpr std::size_t kMaxLag = 30 * kRate;
// If no lag's normalised correlation reaches this, Compare returns with found still false and the
// other figures left at the Report's defaults.
constexpr double kFoundCorrelation = 0.5;

// Builds the value from the last byte down, so the bytes are read little-endian: {0x40, 0x1F} with
// bytes = 2 gives 0x1F40 = 8000.
std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then rejects as not regular. A
// read error other than EINTR ends the loop like end of file, and the bytes read so far are kept
// with true returned.
bool ReadAll(const std::string& path, std::string& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = "not a regular file";
    return false;
  }
  // The size is checked before resize so a huge file is refused without allocating for it.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
    ::close(fd);
    error = "larger than a call's audio can be";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Trims to what was actually read, in case the file shrank after fstat.
  bytes.resize(got);
  return true;
}

// Linear interpolation from `from` Hz to kRate. At 16000 Hz the step is 2 and f is always 0, so
// out[i] = in[2i]. Since i < size / step, k stays below in.size(), and only the last point has no
// neighbour and reuses in[k].
std::vector<float> ToRate(const std::vector<float>& in, int from) {
  if (from == kRate || in.empty()) return in;
  const double step = static_cast<double>(from) / kRate;
  const auto count = static_cast<std::size_t>(static_cast<double>(in.size()) / step);
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double at = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(k);
    const float next = k + 1 < in.size() ? in[k + 1] : in[k];
    out[i] = static_cast<float>(in[k] * (1 - f) + next * f);
  }
  return out;
}

// Sums in double so long windows of float samples do not lose precision.
double Dot(const float* a, const float* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

// A non-positive ratio gives -300 dB instead of -inf or NaN, so later comparisons and formatting
// stay finite.
double Db(double ratio) { return ratio > 0 ? 10 * std::log10(ratio) : -300; }

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Strict numbers: no "inf", "1e9x" or blanks.
bool Number(const std::string& text, double& value) {
  // strtod would skip leading blanks, so blanks are refused before it is called. isfinite then
  // rejects "inf", "nan" and values that overflow to infinity.
  if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

bool Count(const std::string& text, std::size_t& value) {
  // Digits only, so there is no sign and no empty string. At most 12 digits (999999999999) keeps
  // strtoull far from overflow, which is why its end pointer is not checked.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
  return true;
}

}  // namespace

// The whole file is read, then the chunks after the 12-byte RIFF header are walked. A later "fmt "
// or "data" chunk replaces an earlier one. The format is checked only after the walk, so the
// chunks may come in either order.
std::optional<Signal> ReadWav(const std::string& path, std::string& error) {
  std::string bytes;
  if (!ReadAll(path, bytes, error)) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    error = "not a WAV file";
    return std::nullopt;
  }
  int channels = 0, bits = 0, tag = 0;
  std::uint32_t rate = 0;
  const unsigned char* data = nullptr;
  std::size_t dataBytes = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::size_t size = Le(p + at + 4, 4);
    const std::size_t body = at + 8;
    // A chunk whose declared size runs past the file is cut to the bytes present; `size` itself
    // still moves the walk, which then ends the loop.
    const std::size_t have = std::min(size, bytes.size() - body);
    if (bytes.compare(at, 4, "fmt ") == 0 && have >= 16) {
      tag = static_cast<int>(Le(p + body, 2));
      channels = static_cast<int>(Le(p + body + 2, 2));
      rate = Le(p + body + 4, 4);
      // Bits per sample sit at offset 14 of the fmt body, after block align.
      bits = static_cast<int>(Le(p + body + 14, 2));
    } else if (bytes.compare(at, 4, "data") == 0) {
      data = p + body;
      dataBytes = have;
    }
    // RIFF pads odd-sized chunks to an even length.
    at = body + size + (size % 2);
  }
  // Tag 1 is the WAV format code for integer PCM.
  if (tag != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000) {
    error = "only 16-bit PCM, mono or stereo, is compared";
    return std::nullopt;
  }
  if (!data) {
    error = "no audio in it";
    return std::nullopt;
  }
  Signal signal;
  signal.rate = static_cast<int>(rate);
  // A trailing partial frame is dropped: 1001 data bytes in stereo give 250 frames.
  const std::size_t frames = dataBytes / (2u * static_cast<unsigned>(channels));
  signal.samples.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += static_cast<float>(static_cast<std::int16_t>(Le(data + (i * channels + c) * 2, 2))) / 32768.0f;
    signal.samples[i] = sum / static_cast<float>(channels);
  }
  return signal;
}

// The opening quarter second of the reference is found in the recording by brute force. Gain,
// correlation and SNR are then fitted over the whole overlap at that lag, and each reference frame
// is judged against its aligned recording frame.
Report Compare(const Signal& referenceIn, const Signal& recordingIn) {
  const std::vector<float> ref = ToRate(referenceIn.samples, referenceIn.rate);
  const std::vector<float> rec = ToRate(recordingIn.samples, recordingIn.rate);
  Report r;
  // Only whole 20 ms frames are counted; a reference tail shorter than 160 samples is never
  // judged.
  r.frames = ref.size() / kFrame;
  for (float s : rec)
    if (std::fabs(s) >= 32767.0f / 32768.0f) ++r.clippedSamples;
  // With either signal empty, probe is 0 and the report comes back not found.
  const std::size_t probe = std::min({kProbe, ref.size(), rec.size()});
  if (probe == 0) return r;
  const double probeEnergy = Dot(ref.data(), ref.data(), probe);
  // A silent opening quarter second means not found, even if later audio would line up.
  if (probeEnergy <= 0) return r;

  std::size_t bestLag = 0;
  double best = -1;
  // probe never exceeds rec.size(), so this subtraction cannot wrap.
  const std::size_t lastLag = std::min(kMaxLag, rec.size() - probe);
  double windowEnergy = Dot(rec.data(), rec.data(), probe);
  for (std::size_t lag = 0; lag <= lastLag; ++lag) {
    if (lag > 0) {
      const double out = rec[lag - 1], in = rec[lag + probe - 1];
      // Slides the window's energy by one sample, dropping the one that left and adding the one
      // that came in. The clamp stops rounding drift from going negative.
      windowEnergy = std::max(0.0, windowEnergy - out * out + in * in);
    }
    // A near-silent window is skipped rather than divided by a tiny energy.
    if (windowEnergy <= 1e-12) continue;
    // The sign is kept, so an inverted recording scores negative and is not found. The strict > in
    // the next test lets the earliest of equal scores win.
    const double c = Dot(ref.data(), rec.data() + lag, probe) / std::sqrt(probeEnergy * windowEnergy);
    if (c > best) {
      best = c;
      bestLag = lag;
    }
  }
  if (best < kFoundCorrelation) return r;
  r.found = true;
  // At 8 kHz, a best lag of 1600 samples is 200 ms.
  r.delayMs = static_cast<double>(bestLag) * 1000.0 / kRate;

  // The overlap is at least probe samples, since bestLag ≤ rec.size() - probe.
  const std::size_t overlap = std::min(ref.size(), rec.size() - bestLag);
  const float* aligned = rec.data() + bestLag;
  const double refEnergy = Dot(ref.data(), ref.data(), overlap);
  const double cross = Dot(ref.data(), aligned, overlap);
  const double recEnergy = Dot(aligned, aligned, overlap);
  // The least-squares gain of the reference onto the recording: a recording at half amplitude
  // gives 0.5, and 20·log10(0.5) ≈ -6.0 dB. The 1e-9 floor keeps gainDb at or above -180 dB.
  const double gain = refEnergy > 0 ? cross / refEnergy : 0;
  r.gainDb = 20 * std::log10(std::max(std::fabs(gain), 1e-9));
  r.correlation = std::clamp(cross / std::sqrt(std::max(refEnergy * recEnergy, 1e-30)), 0.0, 1.0);
  // The energy of recording minus gain·reference, expanded as rec - 2·gain·cross + gain²·ref. The
  // SNR is the fitted signal over this residual, capped at 100 dB; a gain of 0 makes Db return
  // -300.
  const double noise = std::max(recEnergy - 2 * gain * cross + gain * gain * refEnergy, 0.0);
  r.snrDb = std::min(100.0, Db(gain * gain * refEnergy / std::max(noise, 1e-30)));

  for (std::size_t f = 0; f < r.frames; ++f) {
    const std::size_t start = f * kFrame;
    const double sent = Dot(ref.data() + start, ref.data() + start, kFrame);
    if (sent < 1e-6 * kFrame) continue;  // silence cannot be lost
    FrameFault fault;
    fault.frame = f;
    fault.seconds = static_cast<double>(start) / kRate;
    // A sounding frame past the end of the aligned recording is lost: the recording stopped before
    // it.
    if (start + kFrame > overlap) {
      fault.kind = FrameFault::Kind::Lost;
    } else {
      const double got = Dot(aligned + start, aligned + start, kFrame);
      const double match = Dot(ref.data() + start, aligned + start, kFrame);
      // The energy this frame should have at the path's overall gain.
      const double wanted = gain * gain * sent;
      const double diff = std::max(got - 2 * gain * match + wanted, 0.0);
      // Lost when under 1% (-20 dB) of that. Otherwise a frame is damaged when its own SNR is
      // under 10 dB: wanted 1.0 and diff 0.2 give about 7 dB.
      if (got < 0.01 * wanted) {
        fault.kind = FrameFault::Kind::Lost;
      } else if (Db(wanted / std::max(diff, 1e-30)) < 10) {
        fault.kind = FrameFault::Kind::Damaged;
      } else {
        continue;
      }
    }
    (fault.kind == FrameFault::Kind::Lost ? r.lostFrames : r.damagedFrames)++;
    if (r.faults.size() < kMaxFaultsListed) r.faults.push_back(fault);
  }
  return r;
}

// Takes "--name=value" or "--name value"; a repeated name overwrites the earlier value. The first
// bad argument stops the parse and returns false, leaving any fields already set.
bool ParseThresholds(const std::vector<std::string>& args, Thresholds& t, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    if (name.rfind("--", 0) != 0) {
      error = "'" + name + "' is not a threshold (--min-snr 20, say)";
      return false;
    }
    if (const std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it starts with "--", so "--min-snr
      // --max-lost" fails as a bad number.
      value = args[++i];
    } else {
      error = name + " needs a value";
      return false;
    }
    double number = 0;
    std::size_t count = 0;
    // Each lambda writes the field only when the value parses, so a rejected value leaves it
    // unchanged.
    auto real = [&](std::optional<double>& field) {
      if (!Number(value, number)) return false;
      field = number;
      return true;
    };
    auto whole = [&](std::optional<std::size_t>& field) {
      if (!Count(value, count)) return false;
      field = count;
      return true;
    };
    bool ok = true;
    if (name == "--min-correlation") {
      ok = real(t.minCorrelation);
    } else if (name == "--min-snr") {
      ok = real(t.minSnrDb);
    } else if (name == "--max-lost") {
      ok = whole(t.maxLostFrames);
    } else if (name == "--max-damaged") {
      ok = whole(t.maxDamagedFrames);
    } else if (name == "--max-delay-ms") {
      ok = real(t.maxDelayMs);
    } else if (name == "--max-gain-db") {
      ok = real(t.maxGainDb);
    } else if (name == "--max-clipped") {
      ok = whole(t.maxClippedSamples);
    } else if (name == "--digits") {
      // Any text is accepted here, an empty string included.
      t.digits = value;
    } else {
      error = "unknown threshold '" + name + "'";
      return false;
    }
    if (!ok) {
      error = "'" + value + "' is not a value for " + name;
      return false;
    }
  }
  return true;
}

// Only thresholds that were given are judged, with at most one miss each. When the reference was
// not found, each given threshold reports that instead of a comparison. value_or only builds the
// phrase, which is formed before `given` is checked.
std::vector<std::string> Misses(const Report& r, const Thresholds& t) {
  std::vector<std::string> misses;
  auto judge = [&](bool given, bool ok, const std::string& phrase, const char* name) {
    if (!given) return;
    if (!r.found) {
      misses.push_back(std::string(name) + ": reference not found");
    } else if (!ok) {
      misses.push_back(phrase);
    }
  };
  judge(t.minCorrelation.has_value(), r.correlation >= t.minCorrelation.value_or(0),
        "correlation " + Fixed(r.correlation, 3) + " < " + Fixed(t.minCorrelation.value_or(0), 3), "correlation");
  judge(t.minSnrDb.has_value(), r.snrDb >= t.minSnrDb.value_or(0),
        "snr " + Fixed(r.snrDb, 1) + " dB < " + Fixed(t.minSnrDb.value_or(0), 1), "snr");
  judge(t.maxLostFrames.has_value(), r.lostFrames <= t.maxLostFrames.value_or(0),
        "lost " + std::to_string(r.lostFrames) + " > " + std::to_string(t.maxLostFrames.value_or(0)), "lost");
  judge(t.maxDamagedFrames.has_value(), r.damagedFrames <= t.maxDamagedFrames.value_or(0),
        "damaged " + std::to_string(r.damagedFrames) + " > " + std::to_string(t.maxDamagedFrames.value_or(0)),
        "damaged");
  judge(t.maxDelayMs.has_value(), r.delayMs <= t.maxDelayMs.value_or(0),
        "delay " + Fixed(r.delayMs, 1) + " ms > " + Fixed(t.maxDelayMs.value_or(0), 1), "delay");
  // Judged by magnitude, so -7 dB misses a 6 dB limit just as +7 dB does.
  judge(t.maxGainDb.has_value(), std::fabs(r.gainDb) <= t.maxGainDb.value_or(0),
        "gain " + Fixed(r.gainDb, 1) + " dB > " + Fixed(t.maxGainDb.value_or(0), 1), "gain");
  judge(t.maxClippedSamples.has_value(), r.clippedSamples <= t.maxClippedSamples.value_or(0),
        "clipped " + std::to_string(r.clippedSamples) + " > " + std::to_string(t.maxClippedSamples.value_or(0)),
        "clipped");
  // Compare in this file never sets r.digits.
  judge(t.digits.has_value(), r.digits == t.digits.value_or(""),
        "digits '" + r.digits + "' != '" + t.digits.value_or("") + "'", "digits");
  return misses;
}

std::string OneLine(const Report& r) {
  if (!r.found) return "reference not found";
  const std::string frames = std::to_string(r.frames);
  return "delay " + Fixed(r.delayMs, 1) + " ms, gain " + Fixed(r.gainDb, 1) + " dB, correlation " +
         Fixed(r.correlation, 3) + ", snr " + Fixed(r.snrDb, 1) + " dB, lost " + std::to_string(r.lostFrames) + "/" +
         frames + ", damaged " + std::to_string(r.damagedFrames) + "/" + frames + ", clipped " +
         std::to_string(r.clippedSamples);
}

}  // namespace audio::compare
