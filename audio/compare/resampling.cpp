#include <samplerate.h>

#include <cmath>
#include <stdexcept>

#include "audio/compare/compare_parts.h"

namespace audio::compare {

Signal Resampled(const Signal& signal, int rate) {
  if (signal.rate == rate || signal.samples.empty()) return Signal{signal.samples, rate, signal.clipLevel};
  const double ratio = static_cast<double>(rate) / signal.rate;
  Signal out;
  out.rate = rate;
  out.clipLevel = signal.clipLevel;
  out.samples.resize(static_cast<std::size_t>(std::ceil(signal.samples.size() * ratio)) + 1);
  SRC_DATA data{};
  data.data_in = signal.samples.data();
  data.input_frames = static_cast<long>(signal.samples.size());
  data.data_out = out.samples.data();
  data.output_frames = static_cast<long>(out.samples.size());
  data.src_ratio = ratio;
  // Medium quality keeps 90 % of the band: enough that the filter's edge
  // does not show as noise in the SNR of a telephone-band path.
  if (const int failed = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1))
    throw std::runtime_error(std::string("resampling failed: ") + src_strerror(failed));
  out.samples.resize(static_cast<std::size_t>(data.output_frames_gen));
  return out;
}

}  // namespace audio::compare
