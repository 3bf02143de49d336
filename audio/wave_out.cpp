#include <cstring>

#include "audio/wave_devices.h"
#include "audio/wave_handles.h"

using audio::WaveOutHandles;
using audio::WaveStream;

namespace {

class OutStream final : public WaveStream {
 public:
  OutStream(std::shared_ptr<audio::WaveSink> sink, Callback callback)
      : WaveStream(audio::CurrentWaveClock(), callback, true), sink_(std::move(sink)) {}

 protected:
  bool Incoming() const override { return false; }
  void Exchange(std::vector<char>& bytes) override {
    // A buffer may end between the two bytes of a sample; the odd byte
    // waits for the next buffer.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<std::int16_t> samples(pending_.size() / 2);
    if (samples.empty()) return;
    std::memcpy(samples.data(), pending_.data(), samples.size() * 2);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(samples.size() * 2));
    sink_->Play(samples);
  }

 private:
  const std::shared_ptr<audio::WaveSink> sink_;
  std::vector<char> pending_;  // only the clock's thread touches it
};

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
  auto sink = audio::FindWaveOut(uDeviceID);
  if (MMRESULT refused = audio::CheckOpen(phwo, pwfx, dwCallback, fdwOpen, sink != nullptr, sink && sink->Usable())) {
    return refused;
  }
  if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  WaveStream::Callback callback;
  if ((fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_WINDOW) {
    callback = {static_cast<HWND>(dwCallback), MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE};
  }
  auto stream = std::make_shared<OutStream>(std::move(sink), callback);
  const HWAVEOUT handle = WaveOutHandles().Add(stream);
  *phwo = handle;
  stream->Opened(handle);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  auto stream = WaveOutHandles().Find(hwo);
  return stream ? stream->Prepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  auto stream = WaveOutHandles().Find(hwo);
  return stream ? stream->Unprepare(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
  auto stream = WaveOutHandles().Find(hwo);
  return stream ? stream->Queue(pwh, cbwh) : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  auto stream = WaveOutHandles().Find(hwo);
  return stream ? stream->Reset() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  auto stream = WaveOutHandles().Find(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (MMRESULT refused = stream->Close()) return refused;
  WaveOutHandles().Remove(hwo);
  return MMSYSERR_NOERROR;
}
