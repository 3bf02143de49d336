// Turns a stream of a mapped source format into the line's 8 kHz 16-bit
// mono samples: stereo is averaged, 8-bit and G.711 are widened, other
// rates are resampled. The line's own format passes through untouched.
// Not thread-safe: one device's writer feeds it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/wave_format.h"

struct SRC_STATE_tag;

namespace audio {

class WaveConverter {
 public:
  // Throws platform::Error when the line cannot play the format mapped.
  explicit WaveConverter(const WAVEFORMATEX& source);
  ~WaveConverter();
  WaveConverter(const WaveConverter&) = delete;
  WaveConverter& operator=(const WaveConverter&) = delete;

  // Appends the line samples of every whole frame that has arrived; a frame
  // that a block cuts in two waits for the rest in the next block.
  void Write(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& out);

  // Ends the stream: appends what the resampler still holds, drops a cut
  // frame that never got its rest, and starts afresh for the next stream.
  void Flush(std::vector<std::int16_t>& out);

  // Forgets whatever is buffered without yielding it, as a device reset does.
  void Reset();

  bool Resamples() const { return resampler_ != nullptr; }

 private:
  std::int16_t DecodeFrame(const std::uint8_t* frame) const;
  void Emit(std::vector<float>& mono, bool endOfInput, std::vector<std::int16_t>& out);

  WAVEFORMATEX format_;
  std::vector<std::uint8_t> partial_;
  SRC_STATE_tag* resampler_ = nullptr;
  double ratio_ = 1.0;
};

}  // namespace audio
