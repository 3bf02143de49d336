// WAV files the far end speaks from and saves what it heard into, always as
// the line's 8 kHz 16-bit mono samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace telephony::sim {

// Any WAV file the line could play, converted to line samples. Throws
// platform::Error saying why when the file cannot be read or played.
std::vector<std::int16_t> ReadWaveFile(const std::string& path);

// A standard 44-byte-header PCM file. Throws platform::Error when the file
// cannot be written.
void WriteWaveFile(const std::string& path, std::span<const std::int16_t> samples);

}  // namespace telephony::sim
