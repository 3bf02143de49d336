// WAV files the far end speaks from and saves what it heard into, always as
// the line's 8 kHz 16-bit mono samples.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace telephony::sim {

// Any WAV file the line could play, converted to line samples. Throws
// platform::Error saying why when the file cannot be read or played; a
// path that is not a regular file (a FIFO, a device) is refused at once.
std::vector<std::int16_t> ReadWaveFile(const std::string& path);

// A standard 44-byte-header PCM file, readable and writable by its owner
// only when it is new. Throws platform::Error when the file cannot be
// written, and at once when the path is a symbolic link or holds anything
// but a regular file.
void WriteWaveFile(const std::string& path, std::span<const std::int16_t> samples);

}  // namespace telephony::sim
