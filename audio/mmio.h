// Multimedia file I/O over RIFF files: open a file (or a block of memory),
// walk its chunks, read their data.
//
// Reading only. Chunk sizes come from the file and are never trusted: a
// chunk whose data runs past its parent or the end of the file cannot be
// descended into (MMIOERR_INVALIDFILE), and reads stop at the end of the
// file, so a lying header can neither make a reader run off its buffer nor
// make it allocate more than the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/mmresult.h"
#include "platform/os/windef.h"

using FOURCC = DWORD;
using HMMIO = std::uint32_t;  // an id, never reused, so a closed one stays invalid

constexpr FOURCC mmioFOURCC(char c0, char c1, char c2, char c3) {
  return static_cast<FOURCC>(static_cast<BYTE>(c0)) | (static_cast<FOURCC>(static_cast<BYTE>(c1)) << 8) |
         (static_cast<FOURCC>(static_cast<BYTE>(c2)) << 16) | (static_cast<FOURCC>(static_cast<BYTE>(c3)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// mmioOpen
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_COMPAT = 0x00000000;
constexpr DWORD MMIO_EXCLUSIVE = 0x00000010;
constexpr DWORD MMIO_DENYWRITE = 0x00000020;
constexpr DWORD MMIO_DENYREAD = 0x00000030;
constexpr DWORD MMIO_DENYNONE = 0x00000040;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_PARSE = 0x00000100;
constexpr DWORD MMIO_DELETE = 0x00000200;
constexpr DWORD MMIO_EXIST = 0x00004000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
constexpr DWORD MMIO_GETTEMP = 0x00020000;
// mmioClose
constexpr UINT MMIO_FHOPEN = 0x0010;
// mmioDescend
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
// MMCKINFO::dwFlags: the chunk was written to and its size must be fixed
constexpr DWORD MMIO_DIRTY = 0x10000000;
// mmioStringToFOURCC
constexpr UINT MMIO_TOUPPER = 0x0010;

struct MMCKINFO {
  FOURCC ckid;
  DWORD cksize;        // bytes of data, not counting the pad byte of an odd size
  FOURCC fccType;      // form or list type of a "RIFF" or "LIST" chunk
  DWORD dwDataOffset;  // file offset of the data (of the type, for "RIFF" and "LIST")
  DWORD dwFlags;
};
static_assert(sizeof(MMCKINFO) == 20);

// Only what opening for reading uses: fccIOProc FOURCC_MEM with pchBuffer
// and cchBuffer reads a block of memory in place (it must outlive the
// handle); wErrorRet receives the reason when mmioOpen fails. Custom I/O
// procedures are not supported.
struct MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;
  void* pIOProc;
  UINT wErrorRet;
  HANDLE htask;
  LONG cchBuffer;
  char* pchBuffer;
  char* pchNext;
  char* pchEndRead;
  char* pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
};

// 0 on failure. Only reading is supported (MMIO_READ, with or without
// MMIO_ALLOCBUF and a share flag); any other mode fails with
// MMSYSERR_INVALFLAG. The name is not written back, since MMIO_PARSE is one
// of the modes refused.
HMMIO mmioOpen(const char* fileName, MMIOINFO* info, DWORD flags);
MMRESULT mmioClose(HMMIO mmio, UINT flags);

// Bytes read (fewer at the end of the file, 0 past it), or -1 for a bad
// handle, a negative count or a null buffer.
LONG mmioRead(HMMIO mmio, char* buffer, LONG bytes);

// Finds a chunk from the current position: any chunk (no flag), the chunk
// with chunk->ckid (MMIO_FINDCHUNK), or the "RIFF" or "LIST" chunk with
// chunk->fccType (MMIO_FINDRIFF, MMIO_FINDLIST), searching no further than
// the end of parent when one is given. On success the position is at the
// chunk's data (past the type of a "RIFF" or "LIST"). MMIOERR_CHUNKNOTFOUND
// when there is no such chunk, MMIOERR_INVALIDFILE when the one found runs
// past its parent or the file; on failure the position is left unchanged.
MMRESULT mmioDescend(HMMIO mmio, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
// Moves past the end of the chunk and its pad byte (a pad missing at the
// very end of the file is forgiven). MMIOERR_CANNOTSEEK when the chunk ends
// past the file; MMIOERR_CANNOTWRITE for a chunk marked MMIO_DIRTY, since
// nothing here writes.
MMRESULT mmioAscend(HMMIO mmio, MMCKINFO* chunk, UINT flags);

// The first four characters of text, blank-padded, upper-cased with
// MMIO_TOUPPER.
FOURCC mmioStringToFOURCC(const char* text, UINT flags);

namespace platform {
// Number of open multimedia files; lets tests prove that nothing leaks.
std::size_t OpenMmioCount();
}  // namespace platform
