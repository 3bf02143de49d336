// Memory blocks handed out by handle and locked to an address while in use.
//
// A handle is an id in the kernel handle table (ids are never reused), so a
// block freed twice, or locked after it was freed, fails with
// ERROR_INVALID_HANDLE instead of touching freed memory. As on the platform,
// GlobalFree releases a block even while it is locked: whoever still holds
// its address must not use it afterwards.
#pragma once

#include <cstddef>

#include "platform/os/windef.h"

using HGLOBAL = HANDLE;
using SIZE_T = std::size_t;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// 0 on failure (unknown flags: ERROR_INVALID_PARAMETER; no memory:
// ERROR_NOT_ENOUGH_MEMORY). A movable block of 0 bytes is allocated already
// discarded: it has a handle but cannot be locked.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, counting one more lock for a movable block; null for
// a handle that is not a live block, or a discarded one.
void* GlobalLock(HGLOBAL block);
// TRUE while the block stays locked; FALSE with NO_ERROR once the last lock
// is gone, FALSE with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL block);
// 0 when freed (or for 0); the handle itself when it names no live block.
HGLOBAL GlobalFree(HGLOBAL block);
// The block's size in bytes; 0 for a handle that is not a live block.
SIZE_T GlobalSize(HGLOBAL block);
