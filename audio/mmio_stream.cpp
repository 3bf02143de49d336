#include "audio/mmio_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace platform::mmio {
namespace {

class FileStream : public Stream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { ::close(fd_); }

  std::int64_t ReadAt(std::int64_t offset, char* buffer, std::int64_t bytes) override {
    std::int64_t done = 0;
    while (done < bytes) {
      ssize_t n = ::pread(fd_, buffer + done, static_cast<std::size_t>(bytes - done), offset + done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += n;
    }
    return done;
  }

 private:
  int fd_;
};

class MemoryStream : public Stream {
 public:
  explicit MemoryStream(const char* buffer) : buffer_(buffer) {}

  std::int64_t ReadAt(std::int64_t offset, char* buffer, std::int64_t bytes) override {
    if (offset >= size) return 0;
    const std::int64_t n = std::min(bytes, size - offset);
    std::memcpy(buffer, buffer_ + offset, static_cast<std::size_t>(n));
    return n;
  }

 private:
  const char* buffer_;
};

MMRESULT ErrorFromErrno(int error, const char* fileName) {
  switch (error) {
    case ENOENT: {
      std::error_code ignored;
      auto parent = std::filesystem::path(fileName).parent_path();
      if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) return MMIOERR_PATHNOTFOUND;
      return MMIOERR_FILENOTFOUND;
    }
    case ENOTDIR:
      return MMIOERR_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
      return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM:
      return MMIOERR_OUTOFMEMORY;
    default:
      return MMIOERR_CANNOTOPEN;
  }
}

struct Table {
  std::mutex mutex;
  std::unordered_map<HMMIO, std::shared_ptr<Stream>> streams;
  HMMIO next = 1;
};

Table& table() {
  static Table* t = new Table;
  return *t;
}

}  // namespace

std::unique_ptr<Stream> OpenFileStream(const char* fileName, MMRESULT& error) {
  int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrorFromErrno(errno, fileName);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = MMIOERR_ACCESSDENIED;
    return nullptr;
  }
  auto stream = std::make_unique<FileStream>(fd);
  stream->size = st.st_size;
  return stream;
}

std::unique_ptr<Stream> OpenMemoryStream(const char* buffer, std::int64_t size) {
  auto stream = std::make_unique<MemoryStream>(buffer);
  stream->size = size;
  return stream;
}

HMMIO Insert(std::shared_ptr<Stream> stream) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  HMMIO h = t.next++;
  t.streams.emplace(h, std::move(stream));
  return h;
}

std::shared_ptr<Stream> Find(HMMIO mmio) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.streams.find(mmio);
  return it == t.streams.end() ? nullptr : it->second;
}

bool Remove(HMMIO mmio) {
  std::shared_ptr<Stream> dying;  // closed outside the table's lock
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.streams.find(mmio);
  if (it == t.streams.end()) return false;
  dying = std::move(it->second);
  t.streams.erase(it);
  return true;
}

std::size_t Count() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.streams.size();
}

}  // namespace platform::mmio

