#include "platform/os/kernel.h"

#include "platform/os/last_error.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// One sleeping WaitForMultipleObjects. It sits in the wait list of every
// object it waits on, so setting an object wakes only the threads that care
// about it; a shared condition would wake every waiter of the process for
// each set, and each of them would go back to sleep.
struct Waiter {
  std::condition_variable wake;
  bool woken = false;  // guarded by the table's mutex
};

struct Event {
  bool manualReset;
  bool signalled;
  std::vector<std::shared_ptr<Waiter>> waiters;
};

// One lock for all kernel objects keeps a wait over several objects a
// single atomic look; only the waking is per waiter.
struct Table {
  std::mutex mutex;
  std::unordered_map<HANDLE, Event> events;
  std::unordered_map<HANDLE, std::shared_ptr<platform::KernelObject>> objects;
  HANDLE next = 0x100;
  std::atomic<unsigned> sets{0};  // bumped by every set and close: a hint for waiters that spin
};

Table& table() {
  static Table* t = new Table;  // lives past static destruction: threads may still wait
  return *t;
}

// Each thread reuses its own waiter. Whoever wakes it holds a reference, so
// a wake that lands after the waiter has moved on (or its thread has ended)
// touches live memory and at worst wakes a later wait spuriously.
const std::shared_ptr<Waiter>& ThisThreadsWaiter() {
  thread_local const std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();
  return waiter;
}

using WakeList = std::vector<std::shared_ptr<Waiter>>;

// Marks the object's waiters woken, under the lock; the caller notifies them
// after letting the lock go, so a woken thread does not at once block on it.
void CollectWaiters(Event& event, WakeList& out) {
  for (auto& w : event.waiters) {
    w->woken = true;
    out.push_back(w);
  }
}

void Notify(const WakeList& list) {
  for (const auto& w : list) w->wake.notify_one();
}

void Enlist(Table& t, const HANDLE* handles, DWORD count, const std::shared_ptr<Waiter>& w) {
  for (DWORD i = 0; i < count; ++i) {
    auto it = t.events.find(handles[i]);
    if (it != t.events.end()) it->second.waiters.push_back(w);
  }
}

// Objects closed meanwhile took their lists with them.
void Delist(Table& t, const HANDLE* handles, DWORD count, const Waiter* w) {
  for (DWORD i = 0; i < count; ++i) {
    auto it = t.events.find(handles[i]);
    if (it == t.events.end()) continue;
    auto& list = it->second.waiters;
    for (auto at = list.begin(); at != list.end(); ++at) {
      if (at->get() == w) {
        list.erase(at);
        break;
      }
    }
  }
}

// Takes the wait's objects if it is satisfied now. Returns the wait's result,
// or WAIT_TIMEOUT when it must go on waiting.
DWORD TryTake(Table& t, DWORD count, const HANDLE* handles, BOOL waitAll) {
  Event* found[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    auto it = t.events.find(handles[i]);
    if (it == t.events.end()) return WAIT_FAILED;
    found[i] = &it->second;
  }
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i)
      if (!found[i]->signalled) return WAIT_TIMEOUT;
    for (DWORD i = 0; i < count; ++i)
      if (!found[i]->manualReset) found[i]->signalled = false;
    return WAIT_OBJECT_0;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (found[i]->signalled) {
      if (!found[i]->manualReset) found[i]->signalled = false;
      return WAIT_OBJECT_0 + i;
    }
  }
  return WAIT_TIMEOUT;
}

}  // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  HANDLE h = t.next;
  t.next += 4;  // ids are never reused, so a stale handle stays invalid
  t.events.emplace(h, Event{manualReset != FALSE, initialState != FALSE, {}});
  return h;
}

BOOL SetEvent(HANDLE event) {
  Table& t = table();
  WakeList wake;
  {
    std::lock_guard lock(t.mutex);
    auto it = t.events.find(event);
    if (it == t.events.end()) return FALSE;
    it->second.signalled = true;
    t.sets.fetch_add(1, std::memory_order_relaxed);
    CollectWaiters(it->second, wake);
  }
  Notify(wake);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.events.find(event);
  if (it == t.events.end()) return FALSE;
  it->second.signalled = false;
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  Table& t = table();
  WakeList wake;
  std::shared_ptr<platform::KernelObject> dying;  // destroyed after the lock is released
  {
    std::lock_guard lock(t.mutex);
    auto it = t.events.find(object);
    if (it != t.events.end()) {
      // Waiters on the closed object must see it gone.
      t.sets.fetch_add(1, std::memory_order_relaxed);
      CollectWaiters(it->second, wake);
      t.events.erase(it);
    } else {
      auto other = t.objects.find(object);
      if (other == t.objects.end() || !other->second->ClosedByCloseHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
      }
      dying = std::move(other->second);
      t.objects.erase(other);
    }
  }
  Notify(wake);
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return WAIT_FAILED;
  Table& t = table();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(t.mutex);
  DWORD result = TryTake(t, count, handles, waitAll);
  if (result != WAIT_TIMEOUT || milliseconds == 0) return result;
  // A hand-over's answer usually comes within microseconds; watching for it
  // that long costs less than a sleep and a wake-up.
  const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  unsigned seen = t.sets.load(std::memory_order_relaxed);
  lock.unlock();
  while (std::chrono::steady_clock::now() < spinUntil) {
    if (t.sets.load(std::memory_order_relaxed) != seen) {
      lock.lock();
      result = TryTake(t, count, handles, waitAll);
      if (result != WAIT_TIMEOUT) return result;
      seen = t.sets.load(std::memory_order_relaxed);
      lock.unlock();
    }
    std::this_thread::yield();
  }
  lock.lock();
  result = TryTake(t, count, handles, waitAll);
  if (result != WAIT_TIMEOUT) return result;
  const std::shared_ptr<Waiter>& self = ThisThreadsWaiter();
  Enlist(t, handles, count, self);
  for (;;) {
    self->woken = false;
    if (milliseconds == INFINITE) {
      self->wake.wait(lock, [&] { return self->woken; });
    } else if (!self->wake.wait_until(lock, deadline, [&] { return self->woken; })) {
      // One last look: the object may have been set just as time ran out.
      result = TryTake(t, count, handles, waitAll);
      break;
    }
    result = TryTake(t, count, handles, waitAll);
    if (result != WAIT_TIMEOUT) break;
  }
  Delist(t, handles, count, self.get());
  return result;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetCurrentThreadId() {
  static std::atomic<DWORD> next{1};
  thread_local DWORD id = next.fetch_add(1);
  return id;
}

DWORD GetTickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace platform {
std::size_t LiveHandleCount() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.events.size() + t.objects.size();
}

HANDLE InsertKernelObject(std::shared_ptr<KernelObject> object) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  HANDLE h = t.next;
  t.next += 4;
  t.objects.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveKernelObject(HANDLE handle) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return nullptr;
  auto object = std::move(it->second);
  t.objects.erase(it);
  return object;
}
}  // namespace platform
