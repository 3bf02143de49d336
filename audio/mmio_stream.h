// What an HMMIO stands for: a readable byte source of fixed size with a
// position, kept in a table of its own (mmio handles are not kernel
// objects: CloseHandle and the waits know nothing of them).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/mmio.h"

namespace platform::mmio {

class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes copied from offset (fewer at the end), or -1 on an I/O error.
  virtual std::int64_t ReadAt(std::int64_t offset, char* buffer, std::int64_t bytes) = 0;

  std::int64_t size = 0;  // fixed at open: chunk bounds are checked against it
  std::int64_t position = 0;
  std::mutex mutex;  // one caller at a time per handle
};

std::unique_ptr<Stream> OpenFileStream(const char* fileName, DWORD shareMode, MMRESULT& error);
std::unique_ptr<Stream> OpenMemoryStream(const char* buffer, std::int64_t size);

HMMIO Insert(std::shared_ptr<Stream> stream);
std::shared_ptr<Stream> Find(HMMIO mmio);
bool Remove(HMMIO mmio);
std::size_t Count();

}  // namespace platform::mmio
