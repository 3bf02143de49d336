/*
 * Holds the single Service and its bookkeeping: handle and id counters, lookups, and posting
 * messages to registrations' queues, plus the control entry points that start, replace, reset and
 * inspect the service. A provider reports through a Sink bound to the generation that was current
 * when the provider was attached. Each Attach, Detach and exit stop bumps generation, so reports
 * from a replaced provider are dropped under mu. Stopping a provider always happens after mu is
 * released, because its reports take mu. At exit the provider and the deadline thread are stopped,
 * but the Service itself is never freed.
 */
#include "telephony/service/service.h"

#include <atomic>
#include <cstdlib>

#include "platform/os/kernel.h"
#include "telephony/service_control.h"

namespace telephony::service {
namespace {

// Forwards a provider's reports to the service, dropping those of a
// provider that has been replaced or stopped in the meantime.
class Sink : public LineEvents {
 public:
  // Captures the generation at Attach. Each report takes mu, checks that generation against the
  // service's, and forwards only if they still match.
  Sink(Service& service, std::uint64_t generation) : s_(service), generation_(generation) {}

  // Forwarded without mu or a generation check, because Service::NewCallKey is a static atomic
  // counter.
  CallKey NewCallKey() override { return Service::NewCallKey(); }
  void CallArrived(CallKey call, DWORD device, const CallDetails& details) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallArrived(call, device, details);
  }
  void CallState(CallKey call, DWORD state, DWORD mode) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallState(call, state, mode);
  }
  void CallInfo(CallKey call, DWORD infoStates, const CallDetails& details) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallInfo(call, infoStates, details);
  }
  void CallDigit(CallKey call, char digit, bool ended, DigitSource source) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallDigit(call, digit, ended, source);
  }
  void CallTone(CallKey call, HeardTone tone) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallTone(call, tone);
  }
  void CallEarlyMedia(CallKey call) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallEarlyMedia(call);
  }
  void CallMessage(CallKey call, DWORD message, DWORD p1, DWORD p2, DWORD p3) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnCallMessage(call, message, p1, p2, p3);
  }
  void LineDeviceState(DWORD device, DWORD state, DWORD p2, DWORD p3) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnLineDeviceState(device, state, p2, p3);
  }
  void RequestDone(DWORD requestId, LONG result) override {
    std::lock_guard lock(s_.mu);
    if (Current()) s_.OnRequestDone(requestId, result);
  }

 private:
  // Compared under mu, so a report racing with Detach is either handled before the bump or dropped
  // after it.
  bool Current() const { return s_.generation == generation_; }
  Service& s_;
  std::uint64_t generation_;
};

// Provider threads must not outlive the program's static objects. Waiting
// applications are not woken here: at exit nobody needs to hear about it.
void StopProviderAtExit() {
  Service& s = Service::Instance();
  std::unique_ptr<LineProvider> provider;
  std::unique_ptr<LineEvents> sink;
  {
    std::lock_guard lock(s.mu);
    // Bumping before the provider is stopped turns the old sink's in-flight reports into no-ops
    // once they get mu.
    ++s.generation;
    provider = std::move(s.provider);
    sink = std::move(s.sink);
  }
  // Stop runs outside mu because provider threads may be blocked in a Sink report waiting for mu.
  if (provider) provider->Stop();
  s.gatherDeadlines.Stop();
}

}  // namespace

// The static initialiser runs once, even with concurrent first callers, so the exit hook is
// registered exactly once.
Service& Service::Instance() {
  // Never destroyed: threads of the application may still call in at exit.
  static Service* service = [] {
    std::atexit(StopProviderAtExit);
    return new Service;
  }();
  return *service;
}

void Service::EnsureStarted() {
  if (!provider) Attach(CreateDefaultProvider());
}

// Runs with mu held. Any earlier provider must already be detached, since assigning here only
// destroys it, without Stop. Generation is bumped before the Sink is built so the new Sink counts
// as current.
void Service::Attach(std::unique_ptr<LineProvider> next) {
  provider = std::move(next);
  ++generation;
  sink = std::make_unique<Sink>(*this, generation);
  version = provider->ServiceVersion();
  // A provider's devices get their wave device ids once it runs.
  provider->Start(*sink);
  devices = provider->Devices();
}

Service::Detached Service::Detach() {
  // Waiters in lineGetMessage wake when the event closes, find the registration erased and return
  // LINEERR_INVALAPPHANDLE.
  for (auto& [handle, reg] : registrations) CloseHandle(reg.event);
  registrations.clear();
  lines.clear();
  handles.clear();
  calls.clear();
  requests.clear();
  devices.clear();
  version = 0;
  ++generation;
  // The caller owns the returned provider and sink and must Stop the provider after releasing mu.
  return Detached{std::move(provider), std::move(sink)};
}

DWORD Service::NewHandle() { return nextHandle_++; }

DWORD Service::NewRequestId() {
  // Ids cycle through 1..0x7FFFFFFF and are never 0: after 0x7FFFFFFF comes 1.
  nextRequest_ = nextRequest_ >= 0x7FFFFFFF ? 1 : nextRequest_ + 1;
  return nextRequest_;
}

DWORD Service::NewCallId() { return ++nextCallId_; }

CallKey Service::NewCallKey() {
  // Atomic because it is called without mu, from provider threads.
  static std::atomic<CallKey> next{1};
  return next.fetch_add(1);
}

Registration* Service::FindRegistration(HLINEAPP app) {
  auto it = registrations.find(app);
  return it == registrations.end() ? nullptr : &it->second;
}

Line* Service::FindLine(HLINE line) {
  auto it = lines.find(line);
  return it == lines.end() ? nullptr : &it->second;
}

CallHandle* Service::FindHandle(HCALL call) {
  auto it = handles.find(call);
  return it == handles.end() ? nullptr : &it->second;
}

Call* Service::FindCall(CallKey key) {
  auto it = calls.find(key);
  return it == calls.end() ? nullptr : &it->second;
}

void Service::Post(Registration& reg, const LINEMESSAGE& message) {
  reg.queue.push_back(message);
  // Signalled only on the step from empty to one message; lineGetMessage resets the event when it
  // empties the queue, so the event is set while messages wait.
  if (reg.queue.size() == 1) SetEvent(reg.event);
}

// hDevice is the line handle. Nothing is posted once the owning registration is gone.
void Service::PostToLine(const Line& line, DWORD message, DWORD param1, DWORD param2, DWORD param3) {
  if (Registration* reg = FindRegistration(line.app))
    Post(*reg, LINEMESSAGE{line.handle, message, line.callbackInstance, param1, param2, param3});
}

// hDevice is the call handle, and the callback instance comes from the handle's line. Nothing is
// posted if that line or its registration is gone.
void Service::PostToHandle(const CallHandle& handle, DWORD message, DWORD param1, DWORD param2, DWORD param3) {
  const Line* line = FindLine(handle.line);
  if (!line) return;
  if (Registration* reg = FindRegistration(line->app))
    Post(*reg, LINEMESSAGE{handle.handle, message, line->callbackInstance, param1, param2, param3});
}

// Example: a timeout of 1000 with 400 ms spent leaves 600; at 1000 or more spent it returns 0,
// which lineGetMessage treats as timed out.
DWORD RemainingMs(std::chrono::steady_clock::time_point start, DWORD timeoutMs) {
  if (timeoutMs == INFINITE) return INFINITE;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return spent.count() >= timeoutMs ? 0 : timeoutMs - static_cast<DWORD>(spent.count());
}

}  // namespace telephony::service

namespace telephony {

using service::Service;

void EnsureServiceStarted() {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  s.EnsureStarted();
}

void ResetService() {
  Service& s = Service::Instance();
  Service::Detached old;
  {
    std::lock_guard lock(s.mu);
    old = s.Detach();
  }
  if (old.provider) old.provider->Stop();
}

// After the reset, mu is released, so another thread's first call may start the default provider
// before this one attaches.
void InstallProvider(std::unique_ptr<LineProvider> provider) {
  ResetService();
  Service& s = Service::Instance();
  Service::Detached raced;
  {
    std::lock_guard lock(s.mu);
    // Another thread may have started the default provider in between.
    if (s.provider) raced = s.Detach();
    s.Attach(std::move(provider));
  }
  if (raced.provider) raced.provider->Stop();
}

LONG InjectMessage(HLINEAPP app, const LINEMESSAGE& message) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  service::Registration* reg = s.FindRegistration(app);
  if (!reg) return LINEERR_INVALAPPHANDLE;
  s.Post(*reg, message);
  return 0;
}

// The count includes lines whose registration is gone, for which PostToLine posts nothing.
int InjectLineMessage(DWORD device, DWORD messageId, DWORD param1, DWORD param2, DWORD param3) {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  int count = 0;
  for (auto& [handle, line] : s.lines) {
    if (line.device != device) continue;
    s.PostToLine(line, messageId, param1, param2, param3);
    ++count;
  }
  return count;
}

// Everything is copied under mu, so the snapshot is consistent. queuedMessages sums all
// registrations' queues.
ServiceSnapshot Snapshot() {
  Service& s = Service::Instance();
  std::lock_guard lock(s.mu);
  ServiceSnapshot snap;
  snap.running = s.provider != nullptr;
  snap.version = s.version;
  for (const auto& d : s.devices) snap.devices.push_back(d.name);
  for (const auto& [handle, reg] : s.registrations) {
    snap.registrations.push_back(handle);
    snap.queuedMessages += reg.queue.size();
  }
  for (const auto& [handle, line] : s.lines)
    snap.lines.push_back({line.app, line.handle, line.device, line.version, line.privileges, line.mediaModes});
  for (const auto& [key, call] : s.calls)
    snap.calls.push_back({call.device, call.callId, call.state, call.mode, call.outgoing, call.details, call.handles});
  return snap;
}

}  // namespace telephony
