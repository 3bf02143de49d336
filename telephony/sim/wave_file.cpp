/*
 * Reads a WAV file into line samples and writes line samples out as a WAV file. Reading walks the
 * RIFF chunks through the mmio API and hands the format and the data bytes to a WaveConverter.
 * Writing builds a fixed 8 kHz mono 16-bit PCM header and writes through a descriptor opened so
 * that links, FIFOs and devices are refused. Every failure throws platform::Error with the path in
 * front of the reason.
 */
#include "telephony/sim/wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "audio/mmio.h"
#include "audio/wave_converter.h"
#include "platform/error.h"

namespace telephony::sim {
namespace {

// Closes the mmio handle on every way out of ReadWaveFile, including the throws from Fail.
struct MmioFile {
  HMMIO handle;
  ~MmioFile() { mmioClose(handle, 0); }
};

[[noreturn]] void Fail(const std::string& path, const std::string& why) { throw platform::Error(path + ": " + why); }

}  // namespace

std::vector<std::int16_t> ReadWaveFile(const std::string& path) {
  // The open refuses it too; this only says why.
  struct stat st {};
  // A failing stat is ignored here; mmioOpen then reports the file as unopenable.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) Fail(path, "not a regular file");
  MMIOINFO info{};
  HMMIO opened = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_ALLOCBUF);
  if (!opened) Fail(path, "cannot open the file");
  const MmioFile closer{opened};

  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (mmioDescend(opened, &riff, nullptr, MMIO_FINDRIFF) != 0) Fail(path, "not a WAV file");
  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(opened, &fmt, &riff, MMIO_FINDCHUNK) != 0) Fail(path, "no format chunk");
  // Only the fixed part matters to the converter; a shorter PCM record
  // leaves cbSize 0.
  WAVEFORMATEX format{};
  // 16 bytes is the fixed PCM part. Reading stops at sizeof format, so a longer chunk, for example
  // 40 bytes, gives only its first sizeof format bytes, and mmioAscend skips the rest.
  if (fmt.cksize < 16) Fail(path, "format chunk too short");
  const LONG want = static_cast<LONG>(std::min<DWORD>(fmt.cksize, sizeof format));
  if (mmioRead(opened, reinterpret_cast<char*>(&format), want) != want) Fail(path, "format chunk cut short");
  if (mmioAscend(opened, &fmt, 0) != 0) Fail(path, "format chunk cut short");
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(opened, &data, &riff, MMIO_FINDCHUNK) != 0) Fail(path, "no data chunk");

  std::unique_ptr<audio::WaveConverter> converter;
  try {
    converter = std::make_unique<audio::WaveConverter>(format);
  } catch (const platform::Error& error) {
    Fail(path, std::string("a format the line cannot play: ") + error.what());
  }
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> block(16000);
  // Data is read in blocks of 16000 bytes, and the converter appends the samples of each block.
  for (DWORD left = data.cksize; left > 0;) {
    const LONG n =
        mmioRead(opened, reinterpret_cast<char*>(block.data()), static_cast<LONG>(std::min<DWORD>(left, block.size())));
    if (n <= 0) break;  // a data chunk longer than the file: keep what is there
    converter->Write(std::span(block.data(), static_cast<std::size_t>(n)), samples);
    left -= static_cast<DWORD>(n);
  }
  // Flush hands over whatever the converter still holds from the last block.
  converter->Flush(samples);
  return samples;
}

void WriteWaveFile(const std::string& path, std::span<const std::int16_t> samples) {
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::uint8_t header[44];
  // Fields are written least significant byte first, as WAV requires, whatever the host's byte
  // order.
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](int at, std::uint16_t v) {
    header[at] = static_cast<std::uint8_t>(v);
    header[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  std::memcpy(header, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
  // the data. Example: 8000 samples make 16000 data bytes and 16036 here.
  put32(4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, 1);
  put32(24, 8000);
  // Byte rate is 8000 samples a second times 2 bytes; block align below is the 2 bytes of one mono
  // sample.
  put32(28, 16000);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(40, dataBytes);

  std::vector<char> bytes(header, header + sizeof header);
  bytes.reserve(sizeof header + samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }

  // The path may come from outside: a FIFO or device there must not hold
  // the caller, and a symbolic link must not carry the write elsewhere.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK makes a FIFO with no reader
  // fail with ENXIO instead of waiting.
  if (fd < 0 && errno == ELOOP) Fail(path, "a symbolic link; the far end does not write through one");
  if (fd < 0 && errno == ENXIO) Fail(path, "not a regular file");
  if (fd < 0) Fail(path, std::string("cannot create the file: ") + std::strerror(errno));
  struct stat st {};
  // Devices or other non-regular files that did open are rejected before anything is written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(path, "not a regular file");
  }
  // Truncation happens only now, after the file is known to be regular, instead of through O_TRUNC
  // at open.
  bool written = ::ftruncate(fd, 0) == 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried; a zero-byte write counts as failure.
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  // errno is saved before close so a successful close cannot hide the write's error; when only
  // close fails, its own errno is reported.
  const int error = errno;
  if (::close(fd) != 0 || !written)
    Fail(path, std::string("cannot write the file: ") + std::strerror(written ? errno : error));
}

}  // namespace telephony::sim
