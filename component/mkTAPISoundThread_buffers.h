// How playback cuts a file's samples into output buffers: about 4096 bytes
// each, always whole sample frames, the last one holding the rest.
#pragma once

#include "platform/os/windef.h"

namespace sound {

constexpr DWORD kOutBufferBytes = 4096;

// 4096 rounded up to a multiple of the frame size; 0 for a frame size of 0,
// which no file can be played with.
constexpr DWORD OutBufferSize(WORD blockAlign) {
  if (blockAlign == 0) return 0;
  const DWORD size = kOutBufferBytes + blockAlign - 1;
  return size - size % blockAlign;
}

constexpr DWORD OutBufferCount(DWORD dataSize, DWORD bufferSize) {
  return dataSize / bufferSize + (dataSize % bufferSize ? 1 : 0);
}

}  // namespace sound
