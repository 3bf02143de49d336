// A LineEvents that keeps what a simulated provider reports about digits,
// tones, generation and call states, for tests that run the provider on its
// own; safe to read while the provider's thread reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "telephony/line_provider.h"

namespace teltest {

class Reports : public telephony::LineEvents {
 private:
  template <typename F>
  void Keep(F change) {
    {
      std::lock_guard lock(mu_);
      change();
    }
    std::lock_guard lock(waitMu_);
    changed_.notify_all();
  }
  template <typename F>
  auto Read(F read) const {
    std::lock_guard lock(mu_);
    return read();
  }

 public:
  telephony::CallKey NewCallKey() override {
    std::lock_guard lock(mu_);
    return lastKey_ = ++nextKey_;
  }
  void CallArrived(telephony::CallKey, DWORD, const telephony::CallDetails&) override {}
  void CallState(telephony::CallKey, DWORD state, DWORD) override {
    Keep([&] { state_ = state; });
  }
  void CallInfo(telephony::CallKey, DWORD, const telephony::CallDetails&) override {}
  // "1+" when a digit starts, "1-" when it ends; "!" for any that did not
  // come in-band.
  void CallDigit(telephony::CallKey, char digit, bool ended, telephony::DigitSource source) override {
    Keep([&] {
      digits_ += digit;
      digits_ += ended ? '-' : '+';
      if (source != telephony::DigitSource::InBand) digits_ += '!';
    });
  }
  void CallTone(telephony::CallKey, telephony::HeardTone tone) override {
    Keep([&] { tones_.push_back(tone); });
  }
  void CallMessage(telephony::CallKey, DWORD message, DWORD param1, DWORD, DWORD) override {
    if (message == LINE_GENERATE) Keep([&] { generated_.push_back(param1); });
  }
  void LineDeviceState(DWORD, DWORD, DWORD, DWORD) override {}
  void RequestDone(DWORD, LONG) override {}

  telephony::CallKey LastKey() const {
    return Read([&] { return lastKey_; });
  }
  DWORD State() const {
    return Read([&] { return state_; });
  }
  std::string Digits() const {
    return Read([&] { return digits_; });
  }
  std::vector<telephony::HeardTone> Tones() const {
    return Read([&] { return tones_; });
  }
  std::vector<DWORD> Generated() const {
    return Read([&] { return generated_; });
  }
  void Clear() {
    Keep([&] {
      state_ = 0;
      digits_.clear();
      tones_.clear();
      generated_.clear();
    });
  }

  // Until done() holds over what was reported, or the bound passes.
  bool WaitUntil(const std::function<bool(const Reports&)>& done, std::chrono::milliseconds bound) {
    std::unique_lock lock(waitMu_);
    return changed_.wait_for(lock, bound, [&] { return done(*this); });
  }

 private:
  mutable std::mutex mu_;
  telephony::CallKey nextKey_ = 0;
  telephony::CallKey lastKey_ = 0;
  DWORD state_ = 0;
  std::string digits_;
  std::vector<telephony::HeardTone> tones_;
  std::vector<DWORD> generated_;
  std::mutex waitMu_;
  std::condition_variable changed_;
};

}  // namespace teltest
