/*
 * Provides the two stream kinds and the process-wide table from handle ids to streams. The file
 * stream goes through the kernel calls. The memory stream reads a caller's block in place. The
 * table's mutex guards only the map and the id counter. Each stream's own mutex guards its
 * position. Streams are shared, so a call in progress keeps its stream alive after the handle is
 * removed.
 */
#include "audio/mmio_stream.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/os/files.h"
#include "platform/os/kernel.h"
#include "platform/os/last_error.h"

namespace platform::mmio {
namespace {

// Through the kernel's files, so a file another handle holds unshared (a
// recording in progress) is refused here as it is on the platform.
class FileStream : public Stream {
 public:
  explicit FileStream(HANDLE file) : file_(file) {}
  ~FileStream() override { CloseHandle(file_); }

  std::int64_t ReadAt(std::int64_t offset, char* buffer, std::int64_t bytes) override {
    // SetFilePointer takes the 64-bit offset as a low argument and a high half through a pointer.
    LONG high = static_cast<LONG>(offset >> 32);
    // INVALID_SET_FILE_POINTER can be a real low half, so it is only a failure when the last error
    // is set.
    if (SetFilePointer(file_, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
      return -1;
    DWORD got = 0;
    if (!ReadFile(file_, buffer, static_cast<DWORD>(bytes), &got, nullptr)) return -1;
    return got;
  }

 private:
  HANDLE file_;
};

class MemoryStream : public Stream {
 public:
  explicit MemoryStream(const char* buffer) : buffer_(buffer) {}

  std::int64_t ReadAt(std::int64_t offset, char* buffer, std::int64_t bytes) override {
    // An offset at or past the end reads nothing.
    if (offset >= size) return 0;
    const std::int64_t n = std::min(bytes, size - offset);
    std::memcpy(buffer, buffer_ + offset, static_cast<std::size_t>(n));
    return n;
  }

 private:
  const char* buffer_;
};

// Kernel errors with no MMIO counterpart become MMIOERR_CANNOTOPEN.
MMRESULT ErrorFromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return MMIOERR_FILENOTFOUND;
    case ERROR_PATH_NOT_FOUND:
      return MMIOERR_PATHNOTFOUND;
    case ERROR_ACCESS_DENIED:
      return MMIOERR_ACCESSDENIED;
    case ERROR_SHARING_VIOLATION:
      return MMIOERR_SHARINGVIOLATION;
    case ERROR_TOO_MANY_OPEN_FILES:
      return MMIOERR_TOOMANYOPENFILES;
    case ERROR_NOT_ENOUGH_MEMORY:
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
  // Never deleted, so the table stays valid even for calls made during static destruction.
  static Table* t = new Table;
  return *t;
}

}  // namespace

std::unique_ptr<Stream> OpenFileStream(const char* fileName, DWORD shareMode, MMRESULT& error) {
  HANDLE file = CreateFile(fileName, GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) {
    error = ErrorFromLastError(GetLastError());
    return nullptr;
  }
  auto stream = std::make_unique<FileStream>(file);
  LONG high = 0;
  // Seeking to the end gives the size. ReadAt seeks before every read, so leaving the pointer here
  // is harmless.
  const DWORD low = SetFilePointer(file, 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    // Returning drops the stream, whose destructor closes the file handle.
    error = MMIOERR_CANNOTSEEK;
    return nullptr;
  }
  stream->size = (static_cast<std::int64_t>(high) << 32) | low;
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
  // The counter starts at 1 and only grows, so a closed handle's id is not handed out again.
  HMMIO h = t.next++;
  t.streams.emplace(h, std::move(stream));
  return h;
}

std::shared_ptr<Stream> Find(HMMIO mmio) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.streams.find(mmio);
  // Returns a shared copy, so the stream outlives a Remove that runs while the caller uses it.
  return it == t.streams.end() ? nullptr : it->second;
}

bool Remove(HMMIO mmio) {
  // Declared before the lock guard, so it is destroyed after the lock is released. The close is
  // deferred further while any copy from Find is still held.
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
