/*
 * Navigates the chunks of an open stream. Both calls look up the stream by handle and then hold
 * its mutex. They move the stream's shared position, which mmioRead also uses. Descend scans
 * headers from that position, bounded by the parent's data and the file. Ascend sets the position
 * past a chunk.
 */
#include <cstdint>
#include <cstring>

#include "audio/mmio.h"
#include "audio/mmio_stream.h"

namespace {

// Bytes are assembled one by one, so host byte order does not matter.
DWORD LittleEndian32(const unsigned char* b) {
  return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
         (static_cast<DWORD>(b[3]) << 24);
}

bool IsContainer(FOURCC id) { return id == FOURCC_RIFF || id == FOURCC_LIST; }

// Where the subchunks of a chunk start: past the type of a container.
std::int64_t ChildrenStart(const MMCKINFO& chunk) {
  // A container's first 4 data bytes are its type, not a subchunk.
  return static_cast<std::int64_t>(chunk.dwDataOffset) + (IsContainer(chunk.ckid) ? 4 : 0);
}

// Widened, so an offset near 0xFFFFFFFF plus a size gives a value past 4 GiB rather than wrapping.
std::int64_t DataEnd(const MMCKINFO& chunk) { return static_cast<std::int64_t>(chunk.dwDataOffset) + chunk.cksize; }

// With no find flag, every chunk matches.
bool Wanted(UINT find, const MMCKINFO& target, FOURCC id, FOURCC type) {
  switch (find) {
    case MMIO_FINDCHUNK:
      return id == target.ckid;
    case MMIO_FINDRIFF:
      return id == FOURCC_RIFF && type == target.fccType;
    case MMIO_FINDLIST:
      return id == FOURCC_LIST && type == target.fccType;
    default:
      return true;
  }
}

}  // namespace

MMRESULT mmioDescend(HMMIO mmio, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
  auto stream = platform::mmio::Find(mmio);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (chunk == nullptr) return MMSYSERR_INVALPARAM;
  const UINT find = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
  // find & (find - 1) is nonzero when more than one find bit is set. Example: 0x30 & 0x2F = 0x20,
  // so INVALFLAG.
  if (flags != find || (find & (find - 1)) != 0) return MMSYSERR_INVALFLAG;

  std::lock_guard lock(stream->mutex);
  std::int64_t end = stream->size;
  std::int64_t at = stream->position;
  if (parent) {
    // A position before the parent's children means the caller is not inside that parent.
    if (at < ChildrenStart(*parent)) return MMIOERR_CHUNKNOTFOUND;
    end = std::min(end, DataEnd(*parent));
  }
  // Every step moves past at least a header, so this ends within the file.
  while (end - at >= 8) {
    unsigned char header[12];
    // Up to 12 bytes, so a container's type comes with its header. Near the end there may be only
    // 8 to 11.
    const std::int64_t available = std::min<std::int64_t>(12, end - at);
    if (stream->ReadAt(at, reinterpret_cast<char*>(header), available) != available) return MMIOERR_CANNOTREAD;
    const FOURCC id = LittleEndian32(header);
    const DWORD size = LittleEndian32(header + 4);
    const std::int64_t data = at + 8;
    const bool container = IsContainer(id);
    const FOURCC type = container && available == 12 ? LittleEndian32(header + 8) : 0;
    if (Wanted(find, *chunk, id, type)) {
      // A container with no room for its type fails here too, since its size must be at least 4.
      if (data + size > end || (container && size < 4)) return MMIOERR_INVALIDFILE;
      chunk->ckid = id;
      chunk->cksize = size;
      chunk->fccType = type;
      chunk->dwDataOffset = static_cast<DWORD>(data);
      chunk->dwFlags = 0;
      stream->position = data + (container ? 4 : 0);
      return MMSYSERR_NOERROR;
    }
    // Odd sizes skip a pad byte. Example: size 5 with data at 20 moves to 26.
    at = data + size + (size & 1);
  }
  // The position is only written on success, so every failure leaves it unchanged.
  return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO mmio, MMCKINFO* chunk, UINT flags) {
  auto stream = platform::mmio::Find(mmio);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (chunk == nullptr) return MMSYSERR_INVALPARAM;
  if (flags != 0) return MMSYSERR_INVALFLAG;
  if (chunk->dwFlags & MMIO_DIRTY) return MMIOERR_CANNOTWRITE;

  std::lock_guard lock(stream->mutex);
  const std::int64_t end = DataEnd(*chunk);
  if (end > stream->size) return MMIOERR_CANNOTSEEK;
  // The pad byte is capped at the file size, so a final odd chunk with no pad still ascends.
  stream->position = std::min(end + (chunk->cksize & 1), stream->size);
  return MMSYSERR_NOERROR;
}
