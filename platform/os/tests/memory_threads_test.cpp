#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "platform/os/kernel.h"
#include "platform/os/memory.h"

// Two owners freeing the same block at once: exactly one may free it, the
// other must be told the handle is gone rather than free it a second time.
TEST(MemoryThreads, RacingFreesReleaseABlockExactlyOnce) {
  const std::size_t before = platform::LiveHandleCount();
  for (int round = 0; round < 200; ++round) {
    HGLOBAL block = GlobalAlloc(GHND, 64);
    ASSERT_NE(block, 0u);
    std::latch start(2);
    std::atomic<int> freed{0};
    auto freeIt = [&] {
      start.arrive_and_wait();
      if (GlobalFree(block) == 0) freed.fetch_add(1);
    };
    std::thread a(freeIt), b(freeIt);
    a.join();
    b.join();
    ASSERT_EQ(freed.load(), 1) << "round " << round;
  }
  EXPECT_EQ(platform::LiveHandleCount(), before);
}
