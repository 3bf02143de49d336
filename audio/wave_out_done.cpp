/*
 * Looks up an output handle's done event, or 0 for an unknown handle.
 */
#include "audio/wave_completion.h"
#include "audio/wave_handles.h"

namespace audio {

HANDLE WaveOutDoneEvent(HWAVEOUT device) {
  auto stream = WaveOutHandles().Find(device);
  return stream ? stream->DoneEvent() : 0;
}

}  // namespace audio
