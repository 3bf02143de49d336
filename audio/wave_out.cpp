#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "audio/wave_converter.h"
#include "audio/wave_devices.h"
#include "audio/wave_handles.h"
#include "platform/error.h"

using audio::WaveOutHandles;
using audio::WaveStream;

namespace {

class OutStream final : public WaveStream {
 public:
  OutStream(std::shared_ptr<audio::WaveSink> sink, Callback callback, const WAVEFORMATEX& format)
      : WaveStream(audio::CurrentWaveClock(), callback, true, format.nAvgBytesPerSec, format.nBlockAlign),
        sink_(std::move(sink)),
        call_(sink_->CallId()),
        converter_(format) {}

 protected:
  bool Incoming() const override { return false; }
  // The converter keeps a frame that a buffer cuts in two for the next one,
  // and passes the line format through byte for byte.
  void Exchange(std::vector<char>& bytes) override {
    samples_.clear();
    converter_.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), samples_);
    if (!samples_.empty()) sink_->Play(samples_);
  }
  // The resampler holds back a few milliseconds; without this a file's end
  // would only be heard when the next file pushes it out.
  void Drain() override {
    samples_.clear();
    converter_.Flush(samples_);
    if (!samples_.empty()) sink_->Play(samples_);
  }
  void Forget() override { converter_.Reset(); }
  // A call that ended in the moment between the open's check and this
  // stream's birth leaves it with no call at all.
  bool CallGone() const override { return call_ == 0 || sink_->CallId() != call_; }

 private:
  const std::shared_ptr<audio::WaveSink> sink_;
  const std::uint64_t call_;  // the call the device was opened for
  // Touched only under the stream's exchange lock.
  audio::WaveConverter converter_;
  std::vector<std::int16_t> samples_;
};

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
  auto sink = audio::FindWaveOut(uDeviceID);
  // The mapper device converts by nature, as if WAVE_MAPPED were given.
  const DWORD flags = uDeviceID == WAVE_MAPPER ? fdwOpen | WAVE_MAPPED : fdwOpen;
  if (MMRESULT refused =
          audio::CheckOpen(phwo, pwfx, dwCallback, flags, sink != nullptr, sink && sink->Usable(), true)) {
    return refused;
  }
  if (fdwOpen & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  // A file's format chunk is often 16 bytes, without cbSize: copy no more.
  WAVEFORMATEX format{};
  std::memcpy(&format, pwfx, sizeof(PCMWAVEFORMAT));
  WaveStream::Callback callback;
  if ((fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_WINDOW) {
    callback = {static_cast<HWND>(dwCallback), MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_CLOSE};
  }
  std::shared_ptr<OutStream> stream;
  try {
    stream = std::make_shared<OutStream>(std::move(sink), callback, format);
  } catch (const platform::Error&) {
    return MMSYSERR_NOMEM;  // the resampler could not start
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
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
