// What the recording's files share: the test for a running recording, the
// hand-over of its end to the polling worker, and the release of the input
// buffers.
#pragma once

#include <atomic>
#include <chrono>

#include "component/mkTAPISoundThread.h"

namespace record_detail {

// Recording, stopping or writing: the states in which buffers still count.
bool IsActive(int state);

// Stores the state and wakes a worker waiting in WaitWhileActive at once.
void Publish(std::atomic<int>& state, int value);

// Returns when the state has left the active states, or after `bound`.
void WaitWhileActive(const std::atomic<int>& state, std::chrono::milliseconds bound);

// Frees each header and its memory block and clears their entries. With a
// device, headers it still has prepared are unprepared first; the device
// must hold none of them in its queue any more (reset or closed).
void ReleaseInputBuffers(HWAVEIN device, WAVEHDR** headers, HGLOBAL* memory, int count);

}  // namespace record_detail
