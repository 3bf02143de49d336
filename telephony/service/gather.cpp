// Digit gathering: lineGatherDigits, and how a gathering ends (buffer full,
// termination digit, timeouts, cancel).
#include <algorithm>
#include <cstring>

#include "platform/os/kernel.h"
#include "telephony/service/service.h"

namespace telephony::service {
namespace {

constexpr DWORD kMaxGatherDigits = 255;

bool ValidTimeout(DWORD ms) { return ms == 0 || (ms >= kGatherMinTimeoutMs && ms <= kGatherMaxTimeoutMs); }

// Arms the timeout that applies now: the first digit's until one came, then
// the inter-digit one from the latest digit. None when it is 0.
void Arm(Service& s, Gathering& g) {
  const DWORD ms = g.digits.empty() ? g.firstTimeoutMs : g.interTimeoutMs;
  if (ms == 0) {
    g.deadline = Deadlines::Clock::time_point::max();
    s.gatherDeadlines.Clear(g.serial);
    return;
  }
  g.deadline = Deadlines::Clock::now() + std::chrono::milliseconds(ms);
  s.gatherDeadlines.Set(g.serial, g.deadline);
}

}  // namespace

void Service::EndGathering(CallHandle& handle, DWORD reason) {
  Gathering g = std::move(handle.gathering);
  handle.gathering = Gathering{};
  gatherDeadlines.Clear(g.serial);
  // The caller finds its digits in place when the message reaches it.
  std::memcpy(g.buffer, g.digits.data(), g.digits.size());
  if (g.digits.size() < g.size) g.buffer[g.digits.size()] = '\0';
  PostToHandle(handle, LINE_GATHERDIGITS, reason, 0, GetTickCount());
}

void Service::GatherDigit(CallHandle& handle, char digit) {
  Gathering& g = handle.gathering;
  g.digits.push_back(digit);
  // A termination digit that also fills the buffer was still pressed to end
  // the gathering: that is the reason given.
  if (g.terminators.find(digit) != std::string::npos) {
    EndGathering(handle, LINEGATHERTERM_TERMDIGIT);
  } else if (g.digits.size() >= g.size) {
    EndGathering(handle, LINEGATHERTERM_BUFFERFULL);
  } else {
    Arm(*this, g);
  }
}

void Service::OnGatherDeadline(std::uint64_t serial) {
  std::lock_guard lock(mu);
  for (auto& [h, ch] : handles) {
    if (ch.gathering.serial != serial) continue;
    // A digit may have moved the deadline on while this one waited for mu.
    if (Deadlines::Clock::now() < ch.gathering.deadline) return;
    EndGathering(ch, ch.gathering.digits.empty() ? LINEGATHERTERM_FIRSTTIMEOUT : LINEGATHERTERM_INTERTIMEOUT);
    return;
  }
}

}  // namespace telephony::service

using telephony::service::Call;
using telephony::service::CallHandle;
using telephony::service::Gathering;
using telephony::service::Service;

LONG lineGatherDigits(HCALL hCall, DWORD dwDigitModes, char* lpsDigits, DWORD dwNumDigits,
                      const char* lpszTerminationDigits, DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout) {
  using telephony::service::IsDtmfDigit;
  using telephony::service::kMaxGatherDigits;
  using telephony::service::ValidTimeout;
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  CallHandle* handle = nullptr;
  Call* call = nullptr;
  if (LONG refused = s.FindConnected(hCall, handle, call)) return refused;
  if (!lpsDigits) {
    if (handle->gathering.serial != 0) s.EndGathering(*handle, LINEGATHERTERM_CANCEL);
    return 0;
  }
  if (dwDigitModes != LINEDIGITMODE_DTMF || !(s.devices[call->device].monitorDigitModes & LINEDIGITMODE_DTMF))
    return LINEERR_INVALDIGITMODE;
  if (dwNumDigits == 0 || dwNumDigits > kMaxGatherDigits) return LINEERR_INVALPARAM;
  // Sixteen keys; a longer list is refused rather than read on without end.
  const std::size_t length = lpszTerminationDigits ? strnlen(lpszTerminationDigits, 17) : 0;
  const std::string terminators(lpszTerminationDigits ? lpszTerminationDigits : "", length);
  if (length > 16 || !std::all_of(terminators.begin(), terminators.end(), IsDtmfDigit)) return LINEERR_INVALDIGITS;
  if (!ValidTimeout(dwFirstDigitTimeout) || !ValidTimeout(dwInterDigitTimeout)) return LINEERR_INVALTIMEOUT;

  if (handle->gathering.serial != 0) s.EndGathering(*handle, LINEGATHERTERM_CANCEL);
  Gathering& g = handle->gathering;
  g.serial = s.NewGatherSerial();
  g.buffer = lpsDigits;
  g.size = dwNumDigits;
  g.terminators = terminators;
  g.firstTimeoutMs = dwFirstDigitTimeout;
  g.interTimeoutMs = dwInterDigitTimeout;
  telephony::service::Arm(s, g);
  return 0;
}
