/*
 * Tests TThread through Worker, a suspended thread that runs a supplied body. It covers
 * Synchronize on the main thread with exceptions handed back, WaitFor serving Synchronize, the
 * destructor terminating and waiting, a kept Execute failure, and a thread that is never resumed.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/classlib/sysutils.h"
#include "platform/classlib/thread.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/testing/pump.h"

namespace {

class Worker : public TThread {
 public:
  // Created suspended, so the body starts only at Resume.
  explicit Worker(std::function<void(Worker&)> body) : TThread(true), body_(std::move(body)) {}
  // Waiting here, before body_ is destroyed, keeps a running body from calling a dead function, as
  // the base class requires of derived classes.
  ~Worker() override { TerminateAndWait(); }
  void Sync(const std::function<void()>& f) { Synchronize(f); }
  using TThread::Terminated;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(Worker&)> body_;
};

}  // namespace

TEST(Thread, SynchronizeRunsOnMainAndHandsExceptionBack) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> caught{false};
  std::atomic<bool> done{false};
  AnsiString message;
  Worker w([&](Worker& self) {
    self.Sync([&] { ranOnMain = platform::OnMainThread(); });
    try {
      self.Sync([] { throw Exception("from main"); });
    } catch (const Exception& e) {
      caught = true;
      message = e.Message;
    }
    done = true;
  });
  w.Resume();
  // Synchronize calls are served only while the main thread pumps its queue, so the worker can
  // reach done.
  ASSERT_TRUE(PumpMainQueueUntil([&] { return done.load(); }));
  w.WaitFor();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(caught);
  EXPECT_EQ(message, "from main");
}

TEST(Thread, WaitForOnMainKeepsServingSynchronize) {
  // The worker is blocked in a hand-over when the main thread starts to wait
  // for it; without serving the hand-over inside the wait this deadlocks.
  HANDLE inWorker = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> served{0};
  Worker w([&](Worker& self) {
    SetEvent(inWorker);
    while (!self.Terminated()) self.Sync([&] { ++served; });
  });
  w.Resume();
  ASSERT_EQ(WaitForSingleObject(inWorker, 5000), WAIT_OBJECT_0);
  // The worker keeps asking for main-thread calls, so WaitFor must serve them until the worker
  // sees Terminated.
  w.Terminate();
  w.WaitFor();
  EXPECT_TRUE(w.Finished());
  CloseHandle(inWorker);
}

TEST(Thread, DestructorTerminatesAndWaitsAndExecuteFailureIsKept) {
  std::atomic<bool> sawTerminate{false};
  {
    Worker w([&](Worker& self) {
      while (!self.Terminated()) std::this_thread::yield();
      sawTerminate = true;
    });
    w.Resume();
  }
  EXPECT_TRUE(sawTerminate);

  // An exception leaving Execute is stored as FatalException instead of escaping the thread.
  Worker failing([](Worker&) { throw Exception("boom"); });
  failing.Resume();
  failing.WaitFor();
  ASSERT_TRUE(failing.FatalException());
  EXPECT_THROW(std::rethrow_exception(failing.FatalException()), Exception);

  // Its destructor's wait returns at once because the thread never started, so the body never
  // runs.
  Worker neverStarted([](Worker&) { FAIL() << "a suspended thread that was never resumed must not run"; });
}
