/*
 * Turns a WAV file into the 8 kHz 16-bit mono samples a loop test plays, and turns such samples
 * back into the float signal the comparison takes. LoopReference reads the file with the
 * comparison's own reader and refuses empty or overlong sound. It then scales the floats to 16-bit
 * and resamples any other rate through the line's wave converter. LineSignal undoes the scaling by
 * dividing by 32768.
 */
#include "app/checks/loop_reference.h"

#include <algorithm>
#include <cmath>

#include "audio/compare/audio_compare.h"
#include "audio/wave_converter.h"
#include "platform/error.h"

namespace checks {

std::optional<std::vector<std::int16_t>> LoopReference(const std::string& path, std::string& error) {
  const std::optional<audio::compare::Signal> signal = audio::compare::ReadWav(path, error);
  if (!signal) return std::nullopt;
  if (signal->samples.empty() || signal->rate <= 0) {
    error = "it holds no sound";
    return std::nullopt;
  }
  if (static_cast<double>(signal->samples.size()) / signal->rate > kMaxLoopReferenceSeconds) {
    error = "it is longer than " + std::to_string(static_cast<int>(kMaxLoopReferenceSeconds)) + " s";
    return std::nullopt;
  }
  std::vector<std::int16_t> pcm(signal->samples.size());
  std::transform(signal->samples.begin(), signal->samples.end(), pcm.begin(), [](float s) {
    // The upper clamp makes 1.0 come out as 32767, not 32768, which an int16 cannot hold; -1.0
    // gives -32768 and 0.5 gives 16384.
    return static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 32767.0f / 32768.0f) * 32768.0f));
  });
  // Already at the line's rate, so the samples go out unconverted.
  if (signal->rate == 8000) return pcm;
  // The line's own resampler, so the reference sounds as a played file would.
  const auto rate = static_cast<DWORD>(signal->rate);
  const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, rate, rate * 2, 2, 16, 0};
  std::vector<std::int16_t> line;
  try {
    audio::WaveConverter converter(format);
    converter.Write({reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2}, line);
    converter.Flush(line);
  } catch (const platform::Error& e) {
    error = e.what();
    return std::nullopt;
  }
  return line;
}

audio::compare::Signal LineSignal(const std::vector<std::int16_t>& samples) {
  audio::compare::Signal signal;
  signal.samples.reserve(samples.size());
  for (const std::int16_t s : samples) signal.samples.push_back(static_cast<float>(s) / 32768.0f);
  return signal;
}

}  // namespace checks
