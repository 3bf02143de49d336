/*
 * Reads from the stream's shared position under its lock, clamped to the bytes left, and advances
 * the position by what was read.
 */
#include <algorithm>

#include "audio/mmio.h"
#include "audio/mmio_stream.h"

LONG mmioRead(HMMIO mmio, char* buffer, LONG bytes) {
  auto stream = platform::mmio::Find(mmio);
  if (!stream || bytes < 0 || (buffer == nullptr && bytes > 0)) return -1;
  std::lock_guard lock(stream->mutex);
  // Clamps to zero when the position is already past the end.
  const std::int64_t wanted = std::min<std::int64_t>(bytes, std::max<std::int64_t>(0, stream->size - stream->position));
  if (wanted == 0) return 0;
  const std::int64_t got = stream->ReadAt(stream->position, buffer, wanted);
  if (got < 0) return -1;
  stream->position += got;
  return static_cast<LONG>(got);
}
