#include "audio/wave_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "audio/wave_format_check.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"

namespace audio {
namespace {

// 20 ms of whole frames (at least one): short enough for a sink that sends
// packets in real time.
DWORD SliceBytes(DWORD bytesPerSecond, DWORD frameBytes) {
  const DWORD frames = bytesPerSecond / 50 / frameBytes;
  return (frames == 0 ? 1 : frames) * frameBytes;
}

}  // namespace

DWORD LoadHeaderFlags(const WAVEHDR* header) {
  return std::atomic_ref(const_cast<WAVEHDR*>(header)->dwFlags).load(std::memory_order_acquire);
}

void StoreHeaderFlags(WAVEHDR* header, DWORD flags) {
  std::atomic_ref(header->dwFlags).store(flags, std::memory_order_release);
}

WaveStream::WaveStream(std::shared_ptr<WaveClock> clock, Callback callback, bool flowing, DWORD bytesPerSecond,
                       DWORD frameBytes)
    : clock_(std::move(clock)),
      bytesPerSecond_(bytesPerSecond),
      sliceBytes_(SliceBytes(bytesPerSecond, frameBytes)),
      callback_(callback),
      doneEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      flowing_(flowing) {}

WaveStream::~WaveStream() { CloseHandle(doneEvent_); }

WaveTime WaveStream::PlayedBy(std::uint64_t bytes) const { return WaveTime(bytes * 1000000 / bytesPerSecond_); }

void WaveStream::Opened(UINT handle) {
  {
    std::lock_guard lock(mu_);
    handle_ = handle;
  }
  if (callback_.window) PostMessage(callback_.window, callback_.openMessage, handle, 0);
}

MMRESULT WaveStream::Prepare(WAVEHDR* header, UINT size) {
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!header->lpData && header->dwBufferLength != 0) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mu_);
  const DWORD flags = LoadHeaderFlags(header);
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  StoreHeaderFlags(header, flags | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Unprepare(WAVEHDR* header, UINT size) {
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mu_);
  const DWORD flags = LoadHeaderFlags(header);
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  StoreHeaderFlags(header, flags & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Queue(WAVEHDR* header, UINT size) {
  if (!header || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // Nobody is left to hear it; accepting it would only keep the caller
  // waiting for a sound that goes nowhere.
  if (CallGone()) return MMSYSERR_ALLOCATED;
  std::vector<WAVEHDR*> done;
  {
    std::lock_guard lock(mu_);
    const DWORD flags = LoadHeaderFlags(header);
    if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (Incoming()) header->dwBytesRecorded = 0;
    StoreHeaderFlags(header, (flags & ~WHDR_DONE) | WHDR_INQUEUE);
    queue_.push_back(header);
    ScheduleLocked(done);
    NotifyLocked(done);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Start() {
  std::vector<WAVEHDR*> done;
  {
    std::lock_guard lock(mu_);
    flowing_ = true;
    ScheduleLocked(done);
    NotifyLocked(done);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT WaveStream::Reset() {
  const bool gone = CallGone();
  std::vector<WAVEHDR*> done;
  WaveTimer timer = 0;
  bool cut = false;
  {
    std::lock_guard exchange(exchange_mu_);
    std::lock_guard lock(mu_);
    // The call may have gone since the last slice looked.
    if (gone && !queue_.empty()) cut_ = true;
    cut = cut_;
    timer = timer_;
    HandBackLocked(done);
    if (Incoming()) flowing_ = false;
    NotifyLocked(done);
    Forget();
  }
  // Outside exchange_mu_: the tick being cancelled may be waiting for it.
  clock_->Cancel(timer);
  // The buffers are back all the same; the caller learns they were not heard.
  return cut ? MMSYSERR_ALLOCATED : MMSYSERR_NOERROR;
}

void WaveStream::HandBackLocked(std::vector<WAVEHDR*>& done) {
  ++generation_;
  timer_ = 0;
  ticking_ = false;
  for (WAVEHDR* header : queue_) {
    StoreHeaderFlags(header, (LoadHeaderFlags(header) & ~WHDR_INQUEUE) | WHDR_DONE);
    done.push_back(header);
  }
  queue_.clear();
  position_ = 0;
}

MMRESULT WaveStream::Close() {
  WaveTimer timer = 0;
  {
    std::lock_guard exchange(exchange_mu_);
    std::lock_guard lock(mu_);
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    closed_ = true;
    ++generation_;
    timer = timer_;
    timer_ = 0;
    if (callback_.window) PostMessage(callback_.window, callback_.closeMessage, handle_, 0);
    Forget();
  }
  // After this no slice reaches the device any more.
  clock_->Cancel(timer);
  return MMSYSERR_NOERROR;
}

void WaveStream::ScheduleLocked(std::vector<WAVEHDR*>& done) {
  if (ticking_ || !flowing_ || closed_) return;
  // Empty buffers take no time; they are done as soon as their turn comes.
  while (!queue_.empty() && queue_.front()->dwBufferLength == 0) {
    WAVEHDR* header = queue_.front();
    queue_.pop_front();
    StoreHeaderFlags(header, (LoadHeaderFlags(header) & ~WHDR_INQUEUE) | WHDR_DONE);
    done.push_back(header);
  }
  if (queue_.empty()) return;
  // After a gap the device starts afresh; buffers written back to back keep
  // one pace from the first, so rounding never adds up to drift.
  start_ = clock_->Now();
  sent_ = 0;
  position_ = 0;
  ticking_ = true;
  const DWORD slice = std::min(sliceBytes_, queue_.front()->dwBufferLength);
  const std::uint64_t generation = generation_;
  std::weak_ptr<WaveStream> self = weak_from_this();
  timer_ = clock_->At(start_ + PlayedBy(slice), [self, generation] {
    if (auto stream = self.lock()) stream->Tick(generation);
  });
}

void WaveStream::Tick(std::uint64_t generation) {
  std::lock_guard exchange(exchange_mu_);
  // Asked before the slice is taken, so not even a slice of it reaches a
  // call that took the line meanwhile.
  if (CallGone()) {
    std::vector<WAVEHDR*> done;
    std::lock_guard lock(mu_);
    if (generation != generation_) return;
    cut_ = cut_ || !queue_.empty();
    HandBackLocked(done);
    NotifyLocked(done);
    Forget();
    return;
  }
  std::vector<char> bytes;
  DWORD offset = 0;
  bool last = false;
  {
    std::lock_guard lock(mu_);
    if (generation != generation_ || queue_.empty()) return;
    WAVEHDR* header = queue_.front();
    offset = position_;
    bytes.resize(std::min(sliceBytes_, header->dwBufferLength - offset));
    last = queue_.size() == 1 && offset + bytes.size() >= header->dwBufferLength;
    // An empty buffer may have no memory at all.
    if (!Incoming() && !bytes.empty()) std::memcpy(bytes.data(), header->lpData + offset, bytes.size());
  }
  Exchange(bytes);
  if (last) Drain();
  std::vector<WAVEHDR*> done;
  {
    std::lock_guard lock(mu_);
    if (generation != generation_ || queue_.empty()) return;
    WAVEHDR* header = queue_.front();
    if (Incoming()) {
      if (!bytes.empty()) std::memcpy(header->lpData + offset, bytes.data(), bytes.size());
      header->dwBytesRecorded = offset + static_cast<DWORD>(bytes.size());
    }
    position_ += static_cast<DWORD>(bytes.size());
    sent_ += bytes.size();
    if (position_ >= header->dwBufferLength) {
      queue_.pop_front();
      StoreHeaderFlags(header, (LoadHeaderFlags(header) & ~WHDR_INQUEUE) | WHDR_DONE);
      done.push_back(header);
      position_ = 0;
    }
    ticking_ = false;
    if (!queue_.empty()) {
      ticking_ = true;
      const DWORD slice = std::min(sliceBytes_, queue_.front()->dwBufferLength - position_);
      std::weak_ptr<WaveStream> self = weak_from_this();
      timer_ = clock_->At(start_ + PlayedBy(sent_ + slice), [self, generation] {
        if (auto stream = self.lock()) stream->Tick(generation);
      });
    } else {
      timer_ = 0;
    }
    NotifyLocked(done);
  }
}

void WaveStream::NotifyLocked(std::vector<WAVEHDR*>& done) {
  if (!done.empty()) SetEvent(doneEvent_);
  // Posted under the lock: a tick finishing a buffer and a reset handing
  // back the rest on another thread must not overtake each other.
  if (callback_.window) {
    for (WAVEHDR* header : done) {
      PostMessage(callback_.window, callback_.doneMessage, handle_, reinterpret_cast<LPARAM>(header));
    }
  }
  done.clear();
}

}  // namespace audio
