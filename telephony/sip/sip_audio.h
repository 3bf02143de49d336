// The wave devices of the SIP lines: what the bench plays into a line goes
// out in its call's RTP stream, and what the far end sends is what the
// bench records. The wave clock's thread plays and records; the SIP loop
// thread sends and receives; a line's audio is the meeting point.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/wave_devices.h"
#include "platform/os/windef.h"

struct mqueue;

namespace telephony::sip {

class LineAudio final : public audio::WaveSink, public audio::WaveSource {
 public:
  // Two seconds each way: more than that is a stalled side, and holding it
  // would only delay the call's audio further.
  static constexpr std::size_t kHeldSamples = 16000;

  // Loop thread. A call connected: played samples are kept for sending and
  // `wake` is pushed whenever some wait. Disconnect drops everything held
  // and forgets `wake` before its owner frees it.
  void Connect(::mqueue* wake);
  void Disconnect();
  // Whether the audio is the call's that connected with `wake`; and the
  // disconnect of a call that may have handed the audio to another one.
  bool ConnectedTo(const ::mqueue* wake) const;
  void DisconnectIf(const ::mqueue* wake);
  // Everything played since the last call, oldest first.
  std::vector<std::int16_t> TakePlayed();
  // Decoded samples from the far end, for the recorder.
  void Heard(std::span<const std::int16_t> samples);

  // The wave devices; a line with no connected call has no audio path.
  bool Usable() const override;
  std::uint64_t CallId() const override;
  void Play(std::span<const std::int16_t> samples) override;
  // The far end's audio in arrival order, silence where it has none.
  void Record(std::span<std::int16_t> samples) override;
  const audio::LevelMeter* SentLevel() const override { return &sentLevel_; }
  const audio::LevelMeter* HeardLevel() const override { return &heardLevel_; }

 private:
  mutable std::mutex mu_;
  bool connected_ = false;
  std::uint64_t calls_ = 0;  // connections so far: the current call's id
  ::mqueue* wake_ = nullptr;
  std::deque<std::int16_t> played_;
  std::deque<std::int16_t> heard_;
  std::size_t cushion_ = 480;  // the recorder's delay behind the call
  std::chrono::steady_clock::time_point lastRecord_{};
  // Fed as the samples pass, whether or not anyone records; they keep
  // their own lock.
  audio::LevelMeter sentLevel_;
  audio::LevelMeter heardLevel_;
};

// Every line's audio and its registered wave devices, for the provider's
// lifetime; a device still open afterwards keeps its line's audio, mute.
class SipAudio {
 public:
  explicit SipAudio(std::size_t lines);
  ~SipAudio();
  SipAudio(const SipAudio&) = delete;
  SipAudio& operator=(const SipAudio&) = delete;

  std::shared_ptr<LineAudio> Line(std::size_t line) const { return lines_.at(line); }
  UINT WaveOut(std::size_t line) const { return outs_.at(line); }
  UINT WaveIn(std::size_t line) const { return ins_.at(line); }

 private:
  std::vector<std::shared_ptr<LineAudio>> lines_;
  std::vector<UINT> outs_;
  std::vector<UINT> ins_;
};

}  // namespace telephony::sip
