/*
 * Implements the waveIn calls on top of WaveStream. Each call finds the stream by handle and
 * forwards to it, answering MMSYSERR_INVALHANDLE for an unknown handle. InStream fills buffers
 * slice by slice with 16-bit samples recorded from the device's WaveSource, carrying leftover
 * bytes to the next slice. The stream is built not flowing, so queued buffers wait until
 * waveInStart.
 */
#include <cstring>

#include "audio/wave_devices.h"
#include "audio/wave_handles.h"

using audio::WaveInHandles;
using audio::WaveStream;

namespace {

class InStream final : public WaveStream {
 public:
  InStream(std::shared_ptr<audio::WaveSource> source, Callback callback)
      : WaveStream(audio::CurrentWaveClock(), callback, false), source_(std::move(source)) {}

 protected:
  bool Incoming() const override { return true; }
  void Exchange(std::vector<char>& bytes) override {
    // A buffer of odd length takes half a sample; the other half opens the next.
    if (pending_.size() < bytes.size()) {
      // Example: with nothing pending and a 5-byte slice, (5 + 1) / 2 = 3 samples (6 bytes) are
      // recorded. 5 bytes are copied out and 1 stays pending.
      std::vector<std::int16_t> samples((bytes.size() - pending_.size() + 1) / 2);
      source_->Record(samples);
      const auto* raw = reinterpret_cast<const char*>(samples.data());
      pending_.insert(pending_.end(), raw, raw + samples.size() * 2);
    }
    if (bytes.empty()) return;
    std::memcpy(bytes.data(), pending_.data(), bytes.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes.size()));
  }
  // The half sample an odd buffer left belongs to the stream a reset ends.
  void Forget() override { pending_.clear(); }

 private:
  const std::shared_ptr<audio::WaveSource> source_;
  std::vector<char> pending_;  // only the clock's thread touches it
};

}  // namespace

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
  auto source = audio::FindWaveIn(uDeviceID);
  if (MMRESULT refused =
          audio::CheckOpen(phwi, pwfx, dwCallback, fdwOpen, source != nullptr, source && source->Usable())) {
    return refused;
  }
  // A format query ends after the checks, creating no stream and leaving *phwi untouched.
  if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  WaveStream::Callback callback;
  // Without a window callback every field stays 0, so the stream posts no messages.
  if ((fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_WINDOW) {
    callback = {static_cast<HWND>(dwCallback), MM_WIM_OPEN, MM_WIM_DATA, MM_WIM_CLOSE};
  }
  auto stream = std::make_shared<InStream>(std::move(source), callback);
  // The handle is registered and stored before Opened, so the open message carries a handle that
  // Find already knows.
  const HWAVEIN handle = WaveInHandles().Add(stream);
  *phwi = handle;
  stream->Opened(handle);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  auto stream = WaveInHandles().Find(hwi);
  return stream ? stream->Prepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  auto stream = WaveInHandles().Find(hwi);
  return stream ? stream->Unprepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) {
  auto stream = WaveInHandles().Find(hwi);
  return stream ? stream->Queue(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInStart(HWAVEIN hwi) {
  auto stream = WaveInHandles().Find(hwi);
  return stream ? stream->Start() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  auto stream = WaveInHandles().Find(hwi);
  return stream ? stream->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInClose(HWAVEIN hwi) {
  auto stream = WaveInHandles().Find(hwi);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Close refuses while buffers are still queued, and the handle then stays valid for a reset.
  if (MMRESULT refused = stream->Close()) return refused;
  WaveInHandles().Remove(hwi);
  return MMSYSERR_NOERROR;
}
