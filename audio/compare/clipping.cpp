#include <cmath>

#include "audio/compare/compare_parts.h"

namespace audio::compare {

std::size_t ClippedSamples(const Signal& recording) {
  // Decoding to float may land a hair under the code's own value.
  const float level = recording.clipLevel - 1e-6f;
  std::size_t clipped = 0;
  for (const float s : recording.samples) clipped += std::fabs(s) >= level;
  return clipped;
}

}  // namespace audio::compare
