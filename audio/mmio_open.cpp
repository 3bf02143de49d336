/*
 * Opens a read-only stream over a caller's memory block or a named file and registers it under a
 * new handle. Errors go to the caller through wErrorRet when an MMIOINFO is given.
 */
#include "audio/mmio.h"
#include "audio/mmio_stream.h"
#include "platform/os/files.h"

namespace {

// Everything but the share flags asks for writing, creating, deleting or
// parsing a name, none of which a reader needs.
constexpr DWORD kReadFlags = MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_DENYWRITE | MMIO_DENYREAD | MMIO_DENYNONE;

// The share flags are values, not bits: MMIO_DENYREAD is DENYWRITE|EXCLUSIVE.
DWORD ShareMode(DWORD flags) {
  // 0x70 covers the share field, compared as a whole value. COMPAT (0) and DENYNONE both share
  // reading and writing.
  switch (flags & 0x70) {  // the share field
    case MMIO_EXCLUSIVE:
      return 0;
    case MMIO_DENYWRITE:
      return FILE_SHARE_READ;
    case MMIO_DENYREAD:
      return FILE_SHARE_WRITE;
    default:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

// 0 is never issued as a handle, so it marks failure.
HMMIO Fail(MMIOINFO* info, MMRESULT error) {
  if (info) info->wErrorRet = error;
  return 0;
}

}  // namespace

HMMIO mmioOpen(const char* fileName, MMIOINFO* info, DWORD flags) {
  // MMIO_READ is 0, so it always passes this test.
  if ((flags & ~kReadFlags) != 0) return Fail(info, MMSYSERR_INVALFLAG);
  std::unique_ptr<platform::mmio::Stream> stream;
  // A null buffer is accepted only with length 0, which gives an empty stream.
  if (info && info->fccIOProc == FOURCC_MEM) {
    if (info->pIOProc != nullptr || info->cchBuffer < 0 || (info->pchBuffer == nullptr && info->cchBuffer > 0))
      return Fail(info, MMSYSERR_INVALPARAM);
    // The stream keeps the caller's pointer and reads from it in place.
    stream = platform::mmio::OpenMemoryStream(info->pchBuffer, info->cchBuffer);
  } else {
    // An fccIOProc of 0 or FOURCC_DOS means a named file.
    if (info && ((info->fccIOProc != 0 && info->fccIOProc != FOURCC_DOS) || info->pIOProc != nullptr))
      return Fail(info, MMSYSERR_INVALPARAM);
    if (fileName == nullptr || *fileName == '\0') return Fail(info, MMIOERR_CANNOTOPEN);
    MMRESULT error = MMIOERR_CANNOTOPEN;
    stream = platform::mmio::OpenFileStream(fileName, ShareMode(flags), error);
    if (!stream) return Fail(info, error);
  }
  HMMIO h = platform::mmio::Insert(std::move(stream));
  if (info) {
    info->wErrorRet = MMSYSERR_NOERROR;
    info->hmmio = h;
  }
  return h;
}

// The flags are not checked. An unknown or already closed handle gives INVALHANDLE.
MMRESULT mmioClose(HMMIO mmio, UINT) { return platform::mmio::Remove(mmio) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE; }

namespace platform {
std::size_t OpenMmioCount() { return mmio::Count(); }
}  // namespace platform
