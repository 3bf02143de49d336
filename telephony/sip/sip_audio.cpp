#include "telephony/sip/sip_audio.h"

#include <algorithm>

#include <re.h>

namespace telephony::sip {
namespace {

void Keep(std::deque<std::int16_t>& fifo, std::span<const std::int16_t> samples) {
  fifo.insert(fifo.end(), samples.begin(), samples.end());
  if (fifo.size() > LineAudio::kHeldSamples)
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(fifo.size() - LineAudio::kHeldSamples));
}

// The recorder runs this far behind the call, so packets that arrive a
// little unevenly still come in time. A recorder that starts (or comes back
// after a pause) hears the call from about now on, not what piled up while
// nobody listened: it would stay that far behind for the rest of the
// recording. Running dry (a late packet, a far end that went quiet) puts the
// delay back, in silence. A pause is a second or more: the wave clock's
// thread of a running recorder can be a few hundred milliseconds late on a
// busy machine, and taking that for a new recorder would drop what the far
// end said meanwhile.
constexpr std::size_t kCushionSamples = 480;
// A far end that sends longer packets hands over more at once and then
// nothing for longer: the cushion grows with the longest packet heard, so
// the recorder keeps the same 40 ms of slack for a late one as with 20 ms
// packets. Bounded by the longest packet time a far end may ask for.
constexpr std::size_t kSlackSamples = 320;
constexpr std::size_t kMostCushionSamples = 960 + kSlackSamples;
constexpr auto kRecordPause = std::chrono::milliseconds(1000);

}  // namespace

void LineAudio::Connect(::mqueue* wake) {
  std::lock_guard lock(mu_);
  connected_ = true;
  ++calls_;
  wake_ = wake;
  played_.clear();
  heard_.clear();
  cushion_ = kCushionSamples;
}

void LineAudio::Disconnect() {
  std::lock_guard lock(mu_);
  connected_ = false;
  wake_ = nullptr;
  played_.clear();
  heard_.clear();
}

bool LineAudio::ConnectedTo(const ::mqueue* wake) const {
  std::lock_guard lock(mu_);
  return connected_ && wake_ == wake;
}

void LineAudio::DisconnectIf(const ::mqueue* wake) {
  if (ConnectedTo(wake)) Disconnect();
}

std::vector<std::int16_t> LineAudio::TakePlayed() {
  std::lock_guard lock(mu_);
  std::vector<std::int16_t> out(played_.begin(), played_.end());
  played_.clear();
  return out;
}

void LineAudio::Heard(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mu_);
  if (!connected_) return;
  cushion_ = std::clamp(samples.size() + kSlackSamples, cushion_, kMostCushionSamples);
  Keep(heard_, samples);
  heardLevel_.Feed(samples);
}

bool LineAudio::Usable() const {
  std::lock_guard lock(mu_);
  return connected_;
}

std::uint64_t LineAudio::CallId() const {
  std::lock_guard lock(mu_);
  return connected_ ? calls_ : 0;
}

void LineAudio::Play(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mu_);
  if (!connected_) return;  // played after the call ended: nobody hears it
  Keep(played_, samples);
  sentLevel_.Feed(samples);
  // Under the lock, so the loop cannot free the queue in between.
  if (wake_) (void)mqueue_push(wake_, 0, nullptr);
}

void LineAudio::Record(std::span<std::int16_t> samples) {
  std::lock_guard lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  if (now - lastRecord_ > kRecordPause) {
    if (heard_.size() > cushion_)
      heard_.erase(heard_.begin(), heard_.end() - static_cast<std::ptrdiff_t>(cushion_));
    else
      heard_.insert(heard_.begin(), cushion_ - heard_.size(), std::int16_t{0});
  }
  lastRecord_ = now;
  const std::size_t n = std::min(samples.size(), heard_.size());
  std::copy_n(heard_.begin(), n, samples.begin());
  heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(n));
  std::fill(samples.begin() + static_cast<std::ptrdiff_t>(n), samples.end(), std::int16_t{0});
  if (heard_.empty()) heard_.assign(cushion_, std::int16_t{0});
}

SipAudio::SipAudio(std::size_t lines) {
  for (std::size_t i = 0; i < lines; ++i) {
    auto line = std::make_shared<LineAudio>();
    outs_.push_back(audio::RegisterWaveOut(line));
    ins_.push_back(audio::RegisterWaveIn(line));
    lines_.push_back(std::move(line));
  }
}

SipAudio::~SipAudio() {
  for (UINT id : outs_) audio::UnregisterWaveOut(id);
  for (UINT id : ins_) audio::UnregisterWaveIn(id);
  for (auto& line : lines_) line->Disconnect();
}

}  // namespace telephony::sip
