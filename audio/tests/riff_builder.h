// Tiny RIFF files built byte by byte, so each test shows the exact layout
// it feeds the reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "audio/wave_format.h"

namespace riff {

inline std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// A chunk with its true size, padded to even length.
inline std::string Chunk(const char* id, const std::string& data) {
  std::string s = std::string(id, 4) + Le32(static_cast<std::uint32_t>(data.size())) + data;
  if (data.size() % 2) s += '\0';
  return s;
}

// A chunk whose header claims a size its data does not have.
inline std::string LyingChunk(const char* id, std::uint32_t claimed, const std::string& data) {
  return std::string(id, 4) + Le32(claimed) + data;
}

inline std::string Wave(const std::string& children) { return Chunk("RIFF", "WAVE" + children); }

// A consistent format block of any tag: block align and byte rate follow.
inline WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

inline WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) { return Format(WAVE_FORMAT_PCM, channels, rate, bits); }

// The first `bytes` bytes of the record as a "fmt " chunk.
inline std::string Fmt(const WAVEFORMATEX& f, std::size_t bytes = sizeof(WAVEFORMATEX)) {
  std::string data(sizeof f, '\0');
  std::memcpy(data.data(), &f, sizeof f);
  data.resize(bytes, '\0');
  return Chunk("fmt ", data);
}

}  // namespace riff
