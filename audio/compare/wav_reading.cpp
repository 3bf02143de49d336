// A strict reader of its own rather than the playback path's: a comparison
// wants every rate as it is, not the line's 8 kHz, and it must say exactly
// why a file is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "audio/compare/audio_compare.h"
#include "audio/g711.h"

namespace audio::compare {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagAlaw = 6;
constexpr std::uint16_t kTagMulaw = 7;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr int kMinRate = 4000;
constexpr int kMaxRate = 192000;
constexpr int kMaxChannels = 8;
// Longer than any call the bench records; bounds what a header can make us
// allocate.
constexpr std::uint64_t kMaxSeconds = 2 * 60 * 60;

// Owns one descriptor and closes it when destroyed. Copying is deleted so that only one owner
// closes it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Keeps reading until all of size has arrived, and retries when a signal interrupts. End of file
// before that counts as failure, so a short file returns false.
bool ReadAt(int fd, std::uint64_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t Le32(const unsigned char* p) {
  // The top byte is widened before the shift, because a byte of 0x80 or more shifted by 24 as an
  // int would land in the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

struct Format {
  std::uint16_t tag = 0;
  int channels = 0;
  int rate = 0;
  int bits = 0;
  int blockAlign = 0;
};

// Lets each format check set the reason and fail in a single return.
bool Refuse(std::string& error, std::string why) {
  error = std::move(why);
  return false;
}

bool CheckFormat(Format& f, const unsigned char* block, std::uint32_t size, std::string& error) {
  if (size < 16) return Refuse(error, "format chunk too short");
  f.tag = Le16(block);
  f.channels = Le16(block + 2);
  // Clamping before the cast stops a huge 32-bit rate from turning into a negative int. Such a
  // rate still fails the range check, and the message shows 192001.
  f.rate = static_cast<int>(std::min<std::uint32_t>(Le32(block + 4), kMaxRate + 1));
  f.blockAlign = Le16(block + 12);
  f.bits = Le16(block + 14);
  if (f.tag == kTagExtensible) {
    // With at least 40 bytes, the sub-format tag at offset 24 lies inside the block read.
    if (size < 40) return Refuse(error, "extensible format chunk too short");
    f.tag = Le16(block + 24);  // the sub-format's first two bytes are the plain tag
  }
  if (f.tag != kTagPcm && f.tag != kTagAlaw && f.tag != kTagMulaw)
    return Refuse(error, "format tag " + std::to_string(f.tag) + " is not PCM or G.711");
  if (f.tag == kTagPcm && f.bits != 8 && f.bits != 16)
    return Refuse(error, std::to_string(f.bits) + "-bit PCM is not taken (8 or 16)");
  if (f.tag != kTagPcm && f.bits != 8) return Refuse(error, "G.711 with " + std::to_string(f.bits) + " bits a sample");
  if (f.channels < 1 || f.channels > kMaxChannels) return Refuse(error, std::to_string(f.channels) + " channels");
  if (f.rate < kMinRate || f.rate > kMaxRate)
    return Refuse(error, "rate " + std::to_string(f.rate) + " Hz is outside 4000..192000");
  // For example, 16-bit stereo must have a block align of 4. This also guarantees a nonzero block
  // align for the division into frames.
  if (f.blockAlign != f.channels * f.bits / 8) return Refuse(error, "block align does not match the format");
  return true;
}

// Turns one sample into a float near -1 to 1. 8-bit PCM is unsigned with 128 as silence, so 0
// gives -1.0 and 255 gives 127/128.
float Decode(const Format& f, const unsigned char* p) {
  switch (f.tag) {
    case kTagAlaw:
      return AlawToLinear(*p) / 32768.0f;
    case kTagMulaw:
      return MulawToLinear(*p) / 32768.0f;
    default:
      if (f.bits == 8) return (static_cast<int>(*p) - 128) / 128.0f;
      return static_cast<std::int16_t>(Le16(p)) / 32768.0f;
  }
}

// The largest positive level the format can hold. For G.711 it is the largest value the decoder
// gives over all 256 codes.
float ClipLevel(const Format& f) {
  if (f.tag == kTagPcm) return f.bits == 8 ? 127 / 128.0f : 32767 / 32768.0f;
  int largest = 0;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    largest = std::max(largest, static_cast<int>(f.tag == kTagAlaw ? AlawToLinear(byte) : MulawToLinear(byte)));
  }
  return static_cast<float>(largest) / 32768.0f;
}

}  // namespace

std::optional<Signal> ReadWav(const std::string& path, std::string& error) {
  // Non-blocking, so that a FIFO or a device named by mistake is refused by
  // the check below instead of hanging the open.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // Anything but a regular file is refused here, including a FIFO that the non-blocking open let
  // through.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return std::nullopt;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);

  unsigned char head[12];
  // The 12-byte RIFF header: "RIFF", a size that is ignored, then "WAVE".
  if (!ReadAt(fd.get(), 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return std::nullopt;
  }
  // The RIFF size is not trusted: the chunks are walked to the file's end.
  Format format;
  bool haveFormat = false;
  std::uint64_t dataAt = 0, dataSize = 0;
  bool haveData = false;
  // The walk stops once both chunks are found or fewer than 8 bytes are left. Only the first fmt
  // chunk and the first data chunk are used.
  for (std::uint64_t at = 12; at + 8 <= fileSize && !(haveFormat && haveData);) {
    unsigned char chunk[8];
    if (!ReadAt(fd.get(), at, chunk, sizeof chunk)) break;
    const std::uint64_t size = Le32(chunk + 4);
    const std::uint64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      unsigned char block[40] = {};
      // At most 40 bytes are read into a zeroed block. CheckFormat is given the chunk's real size,
      // so it still refuses a chunk that is too short.
      const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, sizeof block));
      if (body + want > fileSize || !ReadAt(fd.get(), body, block, want)) {
        error = "format chunk cut short";
        return std::nullopt;
      }
      if (!CheckFormat(format, block, static_cast<std::uint32_t>(size), error)) return std::nullopt;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      // For example, a chunk body at byte 44 that claims 1000 bytes in a 500-byte file is refused
      // as holding 456.
      if (body + size > fileSize) {
        error =
            "data chunk claims " + std::to_string(size) + " bytes, the file holds " + std::to_string(fileSize - body);
        return std::nullopt;
      }
      dataAt = body;
      dataSize = size;
      haveData = true;
    }
    // Chunk bodies are padded to an even length. size fits in 32 bits, so this 64-bit sum cannot
    // overflow.
    at = body + size + (size & 1);
  }
  if (!haveFormat) {
    error = "no format chunk";
    return std::nullopt;
  }
  if (!haveData) {
    error = "no data chunk";
    return std::nullopt;
  }
  // A partial frame at the end is dropped. For example, 1001 bytes with a block align of 4 gives
  // 250 frames.
  const std::uint64_t frames = dataSize / static_cast<std::uint64_t>(format.blockAlign);
  // 7200 seconds times the rate, for example 57,600,000 frames at 8000 Hz.
  if (frames > kMaxSeconds * static_cast<std::uint64_t>(format.rate)) {
    error = "longer than two hours";
    return std::nullopt;
  }

  Signal signal;
  signal.rate = format.rate;
  signal.clipLevel = ClipLevel(format);
  signal.samples.reserve(frames);
  const int bytesPerSample = format.bits / 8;
  const float perChannel = 1.0f / static_cast<float>(format.channels);
  // Reads 4096 frames at a time, so memory for reading does not grow with the file.
  std::vector<unsigned char> block(static_cast<std::size_t>(format.blockAlign) * 4096);
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint64_t n = std::min<std::uint64_t>(frames - done, 4096);
    const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(format.blockAlign);
    if (!ReadAt(fd.get(), dataAt + done * static_cast<std::uint64_t>(format.blockAlign), block.data(), bytes)) {
      error = "data cut short while reading";
      return std::nullopt;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const unsigned char* frame = block.data() + i * static_cast<std::size_t>(format.blockAlign);
      float sum = 0;
      for (int c = 0; c < format.channels; ++c) sum += Decode(format, frame + c * bytesPerSample);
      // The channels are averaged into mono. A mono sample is kept as it is.
      signal.samples.push_back(format.channels == 1 ? sum : sum * perChannel);
    }
    done += n;
  }
  return signal;
}

}  // namespace audio::compare
