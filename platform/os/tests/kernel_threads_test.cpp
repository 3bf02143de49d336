/*
 * Checks the event and wait calls of the kernel layer from one thread and from several.
 * Single-thread cases poll with a zero timeout: manual against auto-reset events, the index a
 * wait-any reports, and failure on closed, unknown or empty handle lists. Threaded cases run each
 * blocking wait inside Waiting, whose own manual event lets the test wait for a return with a
 * bound instead of joining a thread that may hang. The last case reads the kernel's switch count
 * and its thread state under /proc to show that setting one event leaves waiters of another
 * asleep.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/os/kernel.h"

// A zero timeout only polls; on a manual event the poll leaves the signal in place, so two polls
// in a row both succeed.
TEST(KernelEvents, ManualStaysSignalledAutoResetsOnWake) {
  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // Created already signalled; being auto-reset, the first poll takes the signal and the second
  // times out.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(automatic);
}

TEST(KernelEvents, AnyReportsLowestSignalledIndexAllNeedsEvery) {
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE c = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE list[3] = {a, b, c};
  // b and c are signalled but a is not, so wait-any reports the lowest signalled index,
  // WAIT_OBJECT_0 + 1, and wait-all times out on a.
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(a);
  // With a set too, index 0 wins; all three are manual, so the polls take nothing and wait-all
  // then succeeds.
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 0), WAIT_OBJECT_0);
  for (HANDLE h : list) CloseHandle(h);
}

TEST(KernelEvents, ClosedUnknownOrBadListsFail) {
  HANDLE e = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE list[2] = {e, 0xDEAD0000};
  EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_FAILED)
      << "an unknown handle fails even beside a signalled one";
  EXPECT_EQ(WaitForMultipleObjects(0, list, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e)) << "a second close is refused";
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(e));
  HANDLE fresh = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(fresh, e) << "ids are not reused, so stale handles stay invalid";
  CloseHandle(fresh);
}

TEST(KernelEvents, WaiterWakesOnSetAndFailsWhenItsHandleIsClosed) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  DWORD woke = 12345;
  std::thread waiter([&] { woke = WaitForSingleObject(e, INFINITE); });
  // The set may land before the thread starts waiting; the auto-reset event keeps it until taken,
  // so either order ends in WAIT_OBJECT_0.
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(woke, WAIT_OBJECT_0);

  HANDLE started = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread blocked([&] {
    SetEvent(started);
    woke = WaitForSingleObject(e, INFINITE);
  });
  // Seeing started only means the thread is about to wait; if the close comes first, its wait
  // fails on a closed handle, so WAIT_FAILED is expected either way.
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  CloseHandle(e);
  blocked.join();
  EXPECT_EQ(woke, WAIT_FAILED);
  CloseHandle(started);
}

namespace {

// A thread that runs one wait and signals `done` when it has returned.
struct Waiting {
  // result and done are declared before thread, so both exist before the thread's lambda can touch
  // them.
  DWORD result = 12345;
  // Manual-reset, so Returned may be asked more than once and stays true once the wait has ended.
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;
  template <class Wait>
  explicit Waiting(Wait wait)
      : thread([this, wait] {
          result = wait();
          SetEvent(done);
        }) {}
  // Joins before closing done, so the thread's SetEvent(done) never meets a closed handle; a wait
  // that never returns blocks here.
  ~Waiting() {
    if (thread.joinable()) thread.join();
    CloseHandle(done);
  }
  bool Returned(DWORD ms) { return WaitForSingleObject(done, ms) == WAIT_OBJECT_0; }
};

}  // namespace

TEST(KernelEvents, BlockedWaitsWakeForTheirOwnObjectsOnly) {
  HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE list[2] = {a, b};
  {
    Waiting any([&] { return WaitForMultipleObjects(2, list, FALSE, INFINITE); });
    SetEvent(b);
    ASSERT_TRUE(any.Returned(5000));
    EXPECT_EQ(any.result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT) << "the wake took the auto-reset signal";
  }
  {
    Waiting all([&] { return WaitForMultipleObjects(2, list, TRUE, INFINITE); });
    SetEvent(a);
    EXPECT_FALSE(all.Returned(50)) << "one of two is not all";
    SetEvent(b);
    ASSERT_TRUE(all.Returned(5000));
    EXPECT_EQ(all.result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_TIMEOUT) << "both signals were taken";
  }
  {
    // A closed object fails a wait that also holds a live one, and the live
    // one still serves later waits.
    HANDLE doomed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE pair[2] = {a, doomed};
    Waiting failing([&] { return WaitForMultipleObjects(2, pair, FALSE, INFINITE); });
    // The pause gives the waiter time to block on both objects before the close.
    EXPECT_FALSE(failing.Returned(20));
    CloseHandle(doomed);
    ASSERT_TRUE(failing.Returned(5000));
    EXPECT_EQ(failing.result, WAIT_FAILED);
    Waiting later([&] { return WaitForSingleObject(a, INFINITE); });
    SetEvent(a);
    ASSERT_TRUE(later.Returned(5000));
    EXPECT_EQ(later.result, WAIT_OBJECT_0);
  }
  EXPECT_EQ(WaitForSingleObject(a, 10), WAIT_TIMEOUT) << "a bounded wait ends unsignalled";
  CloseHandle(a);
  CloseHandle(b);
}

TEST(KernelEvents, OneSetOfAnAutoResetEventReleasesOneWaiter) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  Waiting first([&] { return WaitForSingleObject(e, INFINITE); });
  Waiting second([&] { return WaitForSingleObject(e, INFINITE); });
  HANDLE done[2] = {first.done, second.done};
  SetEvent(e);
  // The subtraction is unsigned: it is below 2 only for index 0 or 1, so a timeout or failure
  // fails the assert.
  ASSERT_LT(WaitForMultipleObjects(2, done, FALSE, 5000) - WAIT_OBJECT_0, 2u);
  EXPECT_EQ(WaitForMultipleObjects(2, done, TRUE, 50), WAIT_TIMEOUT) << "the other one still waits";
  SetEvent(e);
  ASSERT_EQ(WaitForMultipleObjects(2, done, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(first.result, WAIT_OBJECT_0);
  EXPECT_EQ(second.result, WAIT_OBJECT_0);
  CloseHandle(e);
}

namespace {

// RUSAGE_THREAD reports the calling thread alone; ru_nvcsw counts each time it gave up the
// processor, as it does when it blocks.
long VoluntarySwitchesOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Whether the thread is asleep, by the kernel's own account of it.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state is the field after the command name in parentheses; searching from the end skips any
  // ')' inside the name, and paren + 2 steps over ") ". For "1234 (a b) S 1" it reads 'S', an
  // interruptible sleep.
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
}

}  // namespace

// Setting one object must not rouse threads that wait on others: each
// needless wake is a trip through the scheduler for every waiter there is.
TEST(KernelEvents, ASetDoesNotWakeWaitersOfOtherObjects) {
  HANDLE mine = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE other = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<pid_t> tid{0};
  long switches = -1;
  Waiting waiter([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // Counted around the wait only, so switches made while the thread started are left out.
    const long before = VoluntarySwitchesOfThisThread();
    const DWORD result = WaitForSingleObject(mine, INFINITE);
    switches = VoluntarySwitchesOfThisThread() - before;
    return result;
  });
  // Each set below lands while the waiter sleeps, so each would cost it a
  // wake-up if sets woke everyone.
  auto untilAsleep = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tid == 0 || !Sleeping(tid)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  // A waiter woken by each of 20 sets would switch about 20 more times; the limit kSets / 2 = 10
  // leaves room for the wait's own sleep and a few others.
  constexpr int kSets = 20;
  for (int i = 0; i < kSets; ++i) {
    ASSERT_TRUE(untilAsleep());
    SetEvent(other);
    ResetEvent(other);
  }
  ASSERT_TRUE(untilAsleep());
  SetEvent(mine);
  ASSERT_TRUE(waiter.Returned(5000));
  EXPECT_EQ(waiter.result, WAIT_OBJECT_0);
  EXPECT_LT(switches, kSets / 2) << "the waiter woke for sets of an object it does not wait on";
  CloseHandle(mine);
  CloseHandle(other);
}
