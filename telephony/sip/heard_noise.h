// The far end's comfort noise as the line hears it: from a noise packet on,
// noise at the level it announced, made as time passes, until audio comes
// again. Times are milliseconds of a monotonic clock passed in by the
// caller; only the loop thread uses it.
#pragma once

#include <cstdint>
#include <vector>

namespace telephony::sip {

class HeardNoise {
 public:
  // How often the loop takes what is due.
  static constexpr std::uint64_t kTickMs = 20;
  // A loop that stalled gets no more than this at once: the recorder keeps
  // a bounded delay and would drop the rest anyway.
  static constexpr std::uint64_t kMostMs = 200;

  // A noise packet at `nowMs`: noise at `levelDbov` from now on. One that
  // comes while noise runs only changes its level.
  void Start(int levelDbov, std::uint64_t nowMs);
  // Audio came again, or the call ends.
  void Stop() { running_ = false; }
  bool Running() const { return running_; }
  // The noise for the time since the last take (or the start), 8 samples a
  // millisecond; empty while not running.
  std::vector<std::int16_t> Take(std::uint64_t nowMs);

 private:
  bool running_ = false;
  int level_ = 0;
  std::uint64_t fromMs_ = 0;
  std::uint32_t seed_ = 0x2545F491u;
};

}  // namespace telephony::sip
