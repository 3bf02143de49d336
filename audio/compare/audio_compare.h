// Judging audio: finds a reference inside a recording of it (a far end's
// ear, a recorded call, an echo) and measures what the way between them did
// to it. Any WAV the bench can play is taken on either side; both are
// brought to one rate and mono before they are compared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace audio::compare {

// Mono samples scaled to -1..1 at their rate.
struct Signal {
  std::vector<float> samples;
  int rate = 8000;
  // A sample this far from zero is at its format's full scale (G.711 and
  // 8-bit codes stop short of 1), so it counts as clipped.
  float clipLevel = 32767.0f / 32768.0f;
};

// Reads a WAV file the bench can play (PCM 8/16 bit, G.711, any rate, mono
// or stereo) into a mono signal; none, with why in `error`, when it cannot.
std::optional<Signal> ReadWav(const std::string& path, std::string& error);

// The 20 ms frames of the reference that did not arrive as they were sent.
struct FrameFault {
  enum class Kind { Lost, Damaged };
  Kind kind = Kind::Lost;
  std::size_t frame = 0;  // counted from the reference's start
  double seconds = 0;     // where in the reference it starts
};

struct Report {
  bool found = false;      // the reference was found in the recording
  double delayMs = 0;      // where the reference starts in the recording
  double gainDb = 0;       // recording level over reference level
  double correlation = 0;  // of the aligned, gain-matched signals, 0..1
  double snrDb = 0;        // reference power over what differs from it
  std::size_t frames = 0;  // 20 ms frames of the reference compared
  std::size_t lostFrames = 0;
  std::size_t damagedFrames = 0;
  std::vector<FrameFault> faults;  // in order; at most kMaxFaultsListed
  std::size_t clippedSamples = 0;  // of the recording, at full scale
  std::string digits;              // DTMF digits heard in the recording, in order
  std::vector<std::string> tones;  // call-progress and fax/modem tones heard, by name
};

constexpr std::size_t kMaxFaultsListed = 100;

Report Compare(const Signal& reference, const Signal& recording);

// What a pass needs; a figure not given is not judged.
struct Thresholds {
  std::optional<double> minCorrelation;
  std::optional<double> minSnrDb;
  std::optional<std::size_t> maxLostFrames;
  std::optional<std::size_t> maxDamagedFrames;
  std::optional<double> maxDelayMs;
  std::optional<double> maxGainDb;  // either way: |gain| at most this
  std::optional<std::size_t> maxClippedSamples;
  std::optional<std::string> digits;  // exactly these digits heard
};

// Takes "--min-correlation 0.9" and "--min-correlation=0.9" alike for each
// field above (--min-correlation, --min-snr, --max-lost, --max-damaged,
// --max-delay-ms, --max-gain-db, --max-clipped, --digits). Returns false
// with a line for the person in `error` on anything else.
bool ParseThresholds(const std::vector<std::string>& args, Thresholds& thresholds, std::string& error);

// The thresholds missed, one short phrase each ("snr 12.3 dB < 20");
// empty when it passes. Not found misses every threshold given.
std::vector<std::string> Misses(const Report& report, const Thresholds& thresholds);

// For people: a few lines. One line: the figures as a check's log line
// shows them. JSON: one object with every figure, the misses and "pass".
std::string HumanText(const Report& report);
std::string OneLine(const Report& report);
std::string Json(const Report& report, const std::vector<std::string>& misses);

}  // namespace audio::compare
