// Kernel objects: events living in a process-wide handle table.
//
// A handle is a 32-bit id that is never reused while the process runs, so a
// closed handle stays detectable: waiting on it fails, and a thread already
// waiting on an event that gets closed wakes with WAIT_FAILED instead of
// sleeping forever on a dead object.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/os/windef.h"

HANDLE CreateEvent(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE object);

// Returns WAIT_OBJECT_0 + index of the signalled object (the lowest index
// when several are signalled; with waitAll, WAIT_OBJECT_0), WAIT_TIMEOUT, or
// WAIT_FAILED for a count of 0 or above MAXIMUM_WAIT_OBJECTS, a null list, or
// an unknown or closed handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();
DWORD GetTickCount();

namespace platform {
// Number of live kernel objects; lets tests prove that nothing leaks.
std::size_t LiveHandleCount();

// Objects other than events (files, memory blocks) share the table, so their
// ids never collide with an event's and a stale one stays detectable.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Memory blocks take ids from the table but are released by their own
  // call; CloseHandle on one fails, as it does on the platform.
  virtual bool ClosedByCloseHandle() const { return true; }
};

HANDLE InsertKernelObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle);
// Removes whatever object the handle names; the object dies once the last
// caller still using it lets go, outside the table's lock.
std::shared_ptr<KernelObject> RemoveKernelObject(HANDLE handle);

template <class T>
std::shared_ptr<T> FindKernelObjectOf(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindKernelObject(handle));
}
}  // namespace platform
