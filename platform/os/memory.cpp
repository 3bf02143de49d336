/*
 * Implements handle-based memory blocks on top of the kernel handle table. GlobalAlloc wraps a
 * heap allocation in a MemoryBlock and inserts it into the table. The other calls look the handle
 * up by type and act on the shared block. GlobalFree removes the block from the table, so its
 * memory is freed once the last caller still holding a reference lets go. Lock counting applies to
 * movable blocks only.
 */
#include "platform/os/memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/os/kernel.h"
#include "platform/os/last_error.h"

namespace {

// Any flag outside this mask fails GlobalAlloc with ERROR_INVALID_PARAMETER; GMEM_FIXED is 0 and
// GMEM_DDESHARE equals GMEM_SHARE, so both pass.
constexpr UINT kKnownFlags =
    GMEM_MOVEABLE | GMEM_NOCOMPACT | GMEM_NODISCARD | GMEM_ZEROINIT | GMEM_DISCARDABLE | GMEM_SHARE;

class MemoryBlock : public platform::KernelObject {
 public:
  MemoryBlock(void* data, SIZE_T size, bool movable) : data_(data), size_(size), movable_(movable) {}
  ~MemoryBlock() override { std::free(data_); }
  // Returning false makes CloseHandle refuse a block, leaving GlobalFree as the only way to
  // release it.
  bool ClosedByCloseHandle() const override { return false; }

  // data_ is null only for a movable block of 0 bytes, so that block reports ERROR_DISCARDED on
  // every lock.
  void* Lock() {
    if (data_ == nullptr) {
      SetLastError(ERROR_DISCARDED);
      return nullptr;
    }
    // Fixed blocks keep a lock count of zero, as the platform's do.
    if (movable_) {
      std::lock_guard lock(mutex_);
      ++locks_;
    }
    return data_;
  }

  // A block locked twice gives TRUE on the first unlock (one lock left), then FALSE with NO_ERROR.
  // A fixed block never counts locks, so unlocking it fails with ERROR_NOT_LOCKED.
  BOOL Unlock() {
    std::lock_guard lock(mutex_);
    if (locks_ == 0) {
      SetLastError(ERROR_NOT_LOCKED);
      return FALSE;
    }
    --locks_;
    if (locks_ > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
  }

  SIZE_T Size() const { return size_; }

 private:
  void* data_;
  SIZE_T size_;
  bool movable_;
  std::mutex mutex_;
  unsigned locks_ = 0;
};

// The dynamic cast also yields null for an event or file handle, so a live handle of another kind
// fails like an unknown one.
std::shared_ptr<MemoryBlock> Find(HGLOBAL block) {
  auto found = platform::FindKernelObjectOf<MemoryBlock>(block);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~kKnownFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool movable = (flags & GMEM_MOVEABLE) != 0;
  void* data = nullptr;
  // Only a movable request of 0 bytes skips allocation and keeps null data.
  if (bytes > 0 || !movable) {
    // A fixed block of 0 bytes still needs a distinct address.
    const SIZE_T allocated = bytes > 0 ? bytes : 1;
    data = (flags & GMEM_ZEROINIT) ? std::calloc(allocated, 1) : std::malloc(allocated);
    if (data == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
  }
  // The size recorded is the requested one, so a fixed 0-byte block reports 0 even though 1 byte
  // was allocated.
  return platform::InsertKernelObject(std::make_shared<MemoryBlock>(data, bytes, movable));
}

void* GlobalLock(HGLOBAL block) {
  auto found = Find(block);
  return found ? found->Lock() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL block) {
  auto found = Find(block);
  return found ? found->Unlock() : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == 0) return 0;
  // Ids are never reused, so a handle found to be a block stays one; only a
  // free racing this one can take it first.
  if (!Find(block) || !platform::RemoveKernelObject(block)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  return 0;
}

SIZE_T GlobalSize(HGLOBAL block) {
  auto found = Find(block);
  return found ? found->Size() : 0;
}
