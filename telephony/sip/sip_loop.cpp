// The SIP stack's thread: libre's main loop with one SIP stack per device.
// Only this thread touches libre; the service's thread queues commands under
// the loop's mutex and wakes the loop through a libre message queue.
#include "telephony/sip/sip_loop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "telephony/sip/session_timer.h"
#include "telephony/sip/sip_stack.h"
#include "telephony/sip/sip_tls.h"

namespace telephony::sip {
namespace {

// libre_init runs once per process however many times Run is called; every Run reads the stored
// result, so a failed init keeps each later loop from running.
std::once_flag libreOnce;
int libreInitError = 0;

// Runs on the loop thread each time Queue pushes the message queue. The whole deque is swapped out
// under the mutex and run without it, so the service can queue more meanwhile; a wake that finds
// the deque already emptied does nothing.
void OnWake(int, void*, void* arg) {
  auto& stack = *static_cast<Stack*>(arg);
  std::deque<SipProvider::Loop::Command> commands;
  {
    std::lock_guard lock(stack.loop->mu);
    commands.swap(stack.loop->commands);
  }
  for (const auto& command : commands) {
    // Once a Stop has been taken, the rest of this batch is dropped.
    if (stack.stopping) break;
    switch (command.kind) {
      case SipProvider::Loop::Command::Kind::Answer:
        Answer(stack, command.call, command.requestId);
        break;
      case SipProvider::Loop::Command::Kind::Drop:
        Drop(stack, command.call, command.requestId);
        break;
      case SipProvider::Loop::Command::Kind::MakeCall:
        MakeCall(stack, command.device, command.call, command.requestId, command.outgoing);
        break;
      case SipProvider::Loop::Command::Kind::Tone:
        Tone(stack, command.call, command.toneMode, command.durationMs);
        break;
      case SipProvider::Loop::Command::Kind::Digits:
        Digits(stack, command.call, command.digits, command.durationMs);
        break;
      case SipProvider::Loop::Command::Kind::Hold:
        Hold(stack, command.call, command.requestId);
        break;
      case SipProvider::Loop::Command::Kind::Unhold:
        Unhold(stack, command.call, command.requestId);
        break;
      case SipProvider::Loop::Command::Kind::Transfer:
        BlindTransfer(stack, command.call, command.requestId, command.outgoing.address);
        break;
      case SipProvider::Loop::Command::Kind::Stop:
        // stopping silences the reports of everything torn down from here on; re_cancel makes
        // re_main in Run return.
        stack.stopping = true;
        re_cancel();
        break;
    }
  }
}

// Returns an empty string on success, else why the line cannot take calls. TlsOpen and
// NameResolver come first because sip_alloc and sip_transp_add take the TLS context and DNS client
// they set up; a resolver problem is only logged.
std::string Listen(Line& line) {
  const SipDevice& d = *line.config;
  if (sa_set_str(&line.laddr, d.localAddress.c_str(), static_cast<std::uint16_t>(d.localPort)))
    return "local_address '" + d.localAddress + "' is not an IP address";
  const auto tp = d.transport == Transport::Tls   ? SIP_TRANSP_TLS
                  : d.transport == Transport::Tcp ? SIP_TRANSP_TCP
                                                  : SIP_TRANSP_UDP;
  if (std::string why = TlsOpen(line); !why.empty()) return why;
  if (const std::string trouble = NameResolver(line); !trouble.empty()) Log(d, trouble);
  int err = sip_alloc(&line.sip, line.dnsc, 32, 32, 32, "telmora", nullptr, nullptr);
  if (!err) err = sip_transp_add(line.sip, tp, &line.laddr, line.tls);
  if (err) return "cannot listen on " + d.localAddress + ":" + std::to_string(d.localPort) + ": " + std::strerror(err);
  ::sa bound{};
  // With local_port 0 the transport picks a port, and this stores the one actually bound, which
  // ports[i] later reports.
  if (!sip_transp_laddr(line.sip, &bound, tp, &line.laddr)) line.laddr = bound;
  WatchReinvites(line);
  // Ahead of the sessions' listener, which has no use for a NOTIFY.
  err = sip_listen(&line.notifies, line.sip, true, OnNotify, &line);
  if (!err) err = sipsess_listen(&line.sock, line.sip, 32, OnInvite, &line);
  if (!err) err = ListenForUpdates(line);
  if (err) return std::string("cannot take calls: ") + std::strerror(err);
  return {};
}

}  // namespace

// Blocks until Run has set up every line, so ports and down are filled when Start returns. That
// holds even when libre failed, since Run still sets ready.
void SipProvider::Loop::Start(LineEvents& e) {
  events = &e;
  {
    std::lock_guard lock(mu);
    ready = false;
  }
  thread = std::thread([this] { Run(); });
  std::unique_lock lock(mu);
  readyCv.wait(lock, [this] { return ready; });
}

// A loop that was never started has nothing to stop. The join waits for Run to free its lines.
void SipProvider::Loop::Stop() {
  if (!thread.joinable()) return;
  Queue({Command::Kind::Stop});
  thread.join();
  events = nullptr;
}

// wake is null before Run publishes it and after re_main returns, so no command waits where no
// loop will take it.
LONG SipProvider::Loop::Queue(const Command& command) {
  std::lock_guard lock(mu);
  if (!wake) return LINEERR_OPERATIONFAILED;
  commands.push_back(command);
  return mqueue_push(wake, 0, nullptr) ? LINEERR_OPERATIONFAILED : 0;
}

void SipProvider::Loop::Run() {
  std::call_once(libreOnce, [] { libreInitError = libre_init(); });
  Stack stack;
  stack.loop = this;
  ::mqueue* queue = nullptr;
  const bool threadReady = !libreInitError && !re_thread_init();
  if (threadReady) (void)fd_setsize(1024);
  const bool running = threadReady && !mqueue_alloc(&queue, OnWake, &stack);
  // Every device gets a line even when the stack did not start, so line index and device number
  // stay equal; down[i] holds the reason and ports[i] is 0.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    auto line = std::make_unique<Line>();
    line->stack = &stack;
    line->device = static_cast<DWORD>(i);
    line->config = &devices[i];
    line->user = AorUser(devices[i].aor);
    std::string why = running ? Listen(*line) : "the SIP stack did not start";
    if (!why.empty()) Log(devices[i], why);
    // A line that cannot register still takes calls sent to it directly.
    if (why.empty()) {
      if (const std::string trouble = Register(*line); !trouble.empty()) Log(devices[i], trouble);
    }
    // ports and down are read by the service thread, hence the lock.
    std::lock_guard lock(mu);
    ports[i] = why.empty() ? sa_port(&line->laddr) : 0;
    down[i] = why;
    stack.lines.push_back(std::move(line));
  }
  {
    // wake is published only after all lines exist, so no command reaches a half-built stack.
    std::lock_guard lock(mu);
    wake = queue;
    ready = true;
  }
  readyCv.notify_all();
  if (running) (void)re_main(nullptr);
  stack.stopping = true;
  {
    // Clearing wake under the lock makes Queue refuse before the queue is freed; commands not yet
    // run are discarded.
    std::lock_guard lock(mu);
    wake = nullptr;
    commands.clear();
  }
  stack.lines.clear();
  mem_deref(queue);
  if (threadReady) re_thread_close();
}

}  // namespace telephony::sip
