// An open wave device: the queue of buffers the caller handed it and the
// pace at which they are played or filled. Buffers go through in order,
// a slice at a time on the wave clock, so a second of audio takes a second.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/wave.h"
#include "audio/wave_clock.h"
#include "audio/wave_completion.h"
#include "audio/wave_format_check.h"

namespace audio {

class WaveStream : public std::enable_shared_from_this<WaveStream> {
 public:
  struct Callback {
    HWND window = 0;  // 0 for CALLBACK_NULL
    UINT openMessage = 0;
    UINT doneMessage = 0;
    UINT closeMessage = 0;
  };

  // A stream is paced by its own format: `bytesPerSecond` of buffer take a
  // second, moved in slices of whole `frameBytes` frames.
  WaveStream(std::shared_ptr<WaveClock> clock, Callback callback, bool flowing,
             DWORD bytesPerSecond = kLineBytesPerSecond, DWORD frameBytes = 2);
  virtual ~WaveStream();

  void Opened(UINT handle);
  MMRESULT Prepare(WAVEHDR* header, UINT size);
  MMRESULT Unprepare(WAVEHDR* header, UINT size);
  // MMSYSERR_ALLOCATED once the call the device was opened for has gone.
  MMRESULT Queue(WAVEHDR* header, UINT size);
  MMRESULT Start();
  // Stops the flow and hands back every queued buffer as done, in order;
  // MMSYSERR_ALLOCATED (after doing so) when the call the device was opened
  // for went before all that was queued had been heard.
  MMRESULT Reset();
  MMRESULT Close();
  // Signalled whenever buffers are handed back (see wave_completion.h).
  HANDLE DoneEvent() const { return doneEvent_; }

 protected:
  // Moves one slice between the device and `bytes` outside the lock:
  // output hears the bytes copied from the buffer, input says the bytes
  // that are then copied into it.
  virtual void Exchange(std::vector<char>& bytes) = 0;
  virtual bool Incoming() const = 0;
  // Right after the slice that ends the last queued buffer, before that
  // buffer is marked done: whatever the device still holds goes out now.
  virtual void Drain() {}
  // A reset or close: whatever the device holds is dropped, never heard.
  virtual void Forget() {}
  // Whether the call the device was opened for has gone. Asked before each
  // slice, holding only the exchange lock as Exchange does, so it may ask
  // the provider: queued buffers then come back at that slice rather than
  // when they would have played.
  virtual bool CallGone() const { return false; }

 private:
  void ScheduleLocked(std::vector<WAVEHDR*>& done);
  // Ends the flow: no tick of the current generation runs on, and every
  // queued buffer goes into `done`, marked done.
  void HandBackLocked(std::vector<WAVEHDR*>& done);
  void Tick(std::uint64_t generation);
  void NotifyLocked(std::vector<WAVEHDR*>& done);
  WaveTime PlayedBy(std::uint64_t bytes) const;

  const std::shared_ptr<WaveClock> clock_;
  const DWORD bytesPerSecond_;
  const DWORD sliceBytes_;
  // Held across a whole tick, so a reset never lands between a slice being
  // taken and the device hearing it: what the device holds is then either
  // all before the reset or all after.
  std::mutex exchange_mu_;
  const Callback callback_;
  const HANDLE doneEvent_;
  std::mutex mu_;
  UINT handle_ = 0;
  std::deque<WAVEHDR*> queue_;
  bool flowing_;
  bool ticking_ = false;
  bool closed_ = false;
  bool cut_ = false;  // buffers came back unheard because the call went
  std::uint64_t generation_ = 0;  // bumped by reset and close, so a late tick does nothing
  WaveTimer timer_ = 0;
  WaveTime start_{0};
  std::uint64_t sent_ = 0;  // bytes since start_
  DWORD position_ = 0;      // within the front buffer
};

}  // namespace audio
