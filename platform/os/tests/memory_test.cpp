/*
 * Checks the movable-memory calls against the platform's rules: lock counting, content kept across
 * locks, the GetLastError code of each refusal, and that freed, zero-sized, fixed or foreign
 * handles fail without harm. LiveHandleCount before and after shows that a freed block leaves no
 * entry behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/os/kernel.h"
#include "platform/os/last_error.h"
#include "platform/os/memory.h"

TEST(Memory, MovableBlockCountsLocksAndKeepsItsContent) {
  const std::size_t before = platform::LiveHandleCount();
  HGLOBAL block = GlobalAlloc(GHND, 16000);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(GlobalSize(block), 16000u);

  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  // GHND blocks start zero-filled.
  for (int i = 0; i < 16000; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::memcpy(bytes, "sample", 6);
  EXPECT_EQ(GlobalLock(block), bytes);  // a second lock, same address

  EXPECT_TRUE(GlobalUnlock(block));  // one lock left
  // The unlock that brings the count to zero returns FALSE yet sets NO_ERROR; only an unlock past
  // zero sets ERROR_NOT_LOCKED.
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  EXPECT_EQ(std::memcmp(GlobalLock(block), "sample", 6), 0);
  // GlobalFree returns 0 when it frees and the handle itself when it refuses, as the double free
  // below shows.
  EXPECT_EQ(GlobalFree(block), 0u);  // freed even while locked, as the platform does
  EXPECT_EQ(platform::LiveHandleCount(), before);
}

TEST(Memory, FreedOrForeignHandlesFailWithoutTouchingAnything) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_EQ(GlobalFree(block), 0u);

  SetLastError(NO_ERROR);
  EXPECT_EQ(GlobalFree(block), block);  // freed twice
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(0), 0u);

  // Blocks and kernel objects share one id space but not their release calls.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // An event passed to the block calls is refused and keeps working; CloseHandle likewise refuses
  // a block, which keeps its size.
  EXPECT_EQ(GlobalFree(event), event);
  EXPECT_EQ(GlobalLock(event), nullptr);
  EXPECT_TRUE(SetEvent(event));
  HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_FALSE(CloseHandle(live));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(live), 8u);
  EXPECT_EQ(GlobalFree(live), 0u);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Memory, EmptyMovableBlockIsDiscardedAndUnknownFlagsAreRefused) {
  // A zero-sized movable block still gets a handle, but it locks to null with ERROR_DISCARDED.
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
  EXPECT_EQ(GlobalFree(empty), 0u);

  HGLOBAL fixed = GlobalAlloc(GPTR, 4);
  ASSERT_NE(GlobalLock(fixed), nullptr);
  EXPECT_FALSE(GlobalUnlock(fixed));  // fixed blocks are never counted as locked
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(fixed), 0u);

  EXPECT_EQ(GlobalAlloc(0x80000000, 4), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
