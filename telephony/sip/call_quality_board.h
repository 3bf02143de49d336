// The figures of each SIP call's media, written by the stack's thread and
// read by the service under its own lock: a lock of its own, held only to
// copy, so neither side ever waits for the other's work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "telephony/line_provider.h"

namespace telephony::sip {

class CallQualityBoard {
 public:
  // How many ended calls keep their last figures: handles are read after
  // IDLE, and a bench that never deallocates must not grow without end.
  static constexpr std::size_t kEndedKept = 32;

  void Put(CallKey call, const CallQuality& quality);
  // The call's figures are final; they stay readable among the last ended.
  void End(CallKey call);
  bool Get(CallKey call, CallQuality& quality) const;
  // Counts every Put and End. Waits until the count has moved past `seen`,
  // at most boundMs, and returns it: figures change with time, and whoever
  // waits for one to become known waits on this rather than sleeping.
  std::uint64_t WaitChange(std::uint64_t seen, int boundMs) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  std::map<CallKey, CallQuality> live_;
  std::deque<std::pair<CallKey, CallQuality>> ended_;
};

}  // namespace telephony::sip
