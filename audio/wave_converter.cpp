/*
 * Decodes a byte stream in a mapped source format into line samples. Each whole frame becomes one
 * int16, with stereo averaged to mono. When the source rate differs from kLineSampleRate, those
 * samples pass through libsamplerate as floats before being appended. A frame split across Write
 * calls waits in partial_ until its rest arrives. Flush drains the resampler's tail and then calls
 * Reset, which drops partial_ and the resampler's state; the constructor rejects any format
 * QueryLineFormat refuses, so decoding only meets formats that check accepts.
 */
#include "audio/wave_converter.h"

#include <samplerate.h>

#include <algorithm>
#include <string>

#include "audio/g711.h"
#include "audio/wave_constants.h"
#include "audio/wave_mapper.h"
#include "platform/error.h"

namespace audio {

namespace {

// Little-endian: bytes 0x34, 0x12 give 0x1234, and 0xFF, 0xFF give -1 through the
// unsigned-to-signed cast.
std::int16_t Pcm16At(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::int16_t SampleAt(WORD tag, WORD bits, const std::uint8_t* p) {
  if (tag == WAVE_FORMAT_ALAW) return AlawToLinear(*p);
  if (tag == WAVE_FORMAT_MULAW) return MulawToLinear(*p);
  // 8-bit PCM is unsigned around 128: 0 gives -32768, 128 gives 0, 255 gives 32512.
  if (bits == 8) return static_cast<std::int16_t>((p[0] - 128) * 256);
  return Pcm16At(p);
}

}  // namespace

WaveConverter::WaveConverter(const WAVEFORMATEX& source) : format_(source) {
  if (QueryLineFormat(&source, true) != MMSYSERR_NOERROR)
    throw platform::Error("the line cannot play this wave format");
  partial_.reserve(format_.nBlockAlign);
  // At the line rate no resampler is made, so Write appends decoded samples straight to out and
  // ratio_ stays 1.
  if (format_.nSamplesPerSec == kLineSampleRate) return;
  // Output samples per input sample: 16000 Hz gives 0.5, 44100 Hz about 0.181.
  ratio_ = static_cast<double>(kLineSampleRate) / format_.nSamplesPerSec;
  int error = 0;
  // The line is narrow-band telephone audio; the fastest sinc converter is
  // far cleaner than what the call carries anyway.
  resampler_ = src_new(SRC_SINC_FASTEST, 1, &error);
  if (resampler_ == nullptr) throw platform::Error(std::string("cannot start the resampler: ") + src_strerror(error));
}

WaveConverter::~WaveConverter() {
  if (resampler_ != nullptr) src_delete(resampler_);
}

std::int16_t WaveConverter::DecodeFrame(const std::uint8_t* frame) const {
  const WORD bits = format_.wBitsPerSample;
  const std::int16_t left = SampleAt(format_.wFormatTag, bits, frame);
  if (format_.nChannels == 1) return left;
  // The right sample starts bits/8 bytes into the frame, one byte for G.711 or 8-bit and two for
  // 16-bit; the sum is taken as int, so 30000 and 30000 average to 30000 without wrapping.
  const std::int16_t right = SampleAt(format_.wFormatTag, bits, frame + bits / 8);
  return static_cast<std::int16_t>((left + right) / 2);
}

void WaveConverter::Write(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& out) {
  const std::size_t frameSize = format_.nBlockAlign;
  std::vector<std::int16_t> direct;
  std::vector<float> mono;
  auto take = [&](const std::uint8_t* frame) {
    const std::int16_t s = DecodeFrame(frame);
    if (resampler_ == nullptr)
      out.push_back(s);
    else
      mono.push_back(static_cast<float>(s) / 32768.0f);
  };

  // Completing a cut frame first: with 4-byte frames, 3 bytes held and a 10-byte block, need is 1,
  // that frame is decoded, and 9 bytes remain as 2 whole frames plus 1 byte kept.
  if (!partial_.empty()) {
    const std::size_t need = std::min(frameSize - partial_.size(), bytes.size());
    partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(need));
    bytes = bytes.subspan(need);
    // A block too short to complete the frame adds its bytes to partial_ and yields nothing yet.
    if (partial_.size() < frameSize) return;
    take(partial_.data());
    partial_.clear();
  }
  const std::size_t whole = bytes.size() / frameSize;
  if (resampler_ == nullptr)
    out.reserve(out.size() + whole);
  else
    mono.reserve(whole + 1);
  for (std::size_t i = 0; i < whole; ++i) take(bytes.data() + i * frameSize);
  partial_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole * frameSize), bytes.end());

  // Not the end of input, so the resampler may keep some samples back until later writes or Flush.
  if (resampler_ != nullptr && !mono.empty()) Emit(mono, false, out);
}

void WaveConverter::Emit(std::vector<float>& mono, bool endOfInput, std::vector<std::int16_t>& out) {
  // Sized from ratio_ with 256 spare; if a call still fills it, the loop below simply calls again.
  std::vector<float> produced(static_cast<std::size_t>(static_cast<double>(mono.size()) * ratio_) + 256);
  SRC_DATA d{};
  // With no input pointer libsamplerate quietly yields nothing, so a flush
  // would lose the tail it is there to fetch.
  const float none = 0.0f;
  d.data_in = mono.empty() ? &none : mono.data();
  d.input_frames = static_cast<long>(mono.size());
  d.src_ratio = ratio_;
  d.end_of_input = endOfInput ? 1 : 0;
  for (;;) {
    d.data_out = produced.data();
    d.output_frames = static_cast<long>(produced.size());
    if (int error = src_process(resampler_, &d); error != 0)
      throw platform::Error(std::string("resampling failed: ") + src_strerror(error));
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(d.output_frames_gen));
    src_float_to_short_array(produced.data(), out.data() + at, static_cast<int>(d.output_frames_gen));
    // Unused input stays in d for the next round of the loop.
    d.data_in += d.input_frames_used;
    d.input_frames -= d.input_frames_used;
    // A full output buffer may mean more is waiting; at the end of input the
    // tail keeps coming until a call yields nothing.
    const bool outputFull = d.output_frames_gen == d.output_frames;
    if (d.input_frames > 0 || outputFull) continue;
    if (endOfInput && d.output_frames_gen > 0) continue;
    break;
  }
}

void WaveConverter::Flush(std::vector<std::int16_t>& out) {
  if (resampler_ != nullptr) {
    std::vector<float> none;
    Emit(none, true, out);
  }
  // Flush and Reset share the same clearing, so a cut frame is dropped either way.
  Reset();
}

void WaveConverter::Reset() {
  partial_.clear();
  if (resampler_ != nullptr) src_reset(resampler_);
}

}  // namespace audio
