// The line's account at its registrar. libre keeps the binding fresh on its
// own (it re-registers ahead of the expiry the registrar granted, and asks
// again with the registrar's minimum after 423 Interval Too Brief); after a
// failure the line registers afresh sooner than libre would. The line hears
// only of changes: INSERVICE once the registrar accepts the binding,
// OUTOFSERVICE when it refuses it or a refresh fails. Releasing the
// registration unregisters. Every request goes through the account's
// outbound proxy when it names one.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "telephony/sip/outbound_route.h"
#include "telephony/sip/sip_stack.h"
#include "telephony/sip/sip_tls.h"

namespace telephony::sip {
namespace {

// libre alone waits 30 s after a failure and doubles that up to half an
// hour: a registrar that restarted would have the line out of service far
// longer than it was away. The line tries again after the lifetime it was
// last granted (a registrar that grants short bindings expects to hear
// often), and never waits longer than libre's first wait.
constexpr std::uint32_t kMaxRetryWaitS = 30;

std::uint64_t RetryWaitMs(const Line& line) {
  std::uint32_t wait = line.granted ? line.granted : static_cast<std::uint32_t>(line.config->registerExpires);
  wait = std::clamp<std::uint32_t>(wait, 1, kMaxRetryWaitS);
  return std::uint64_t{wait} * 1000;
}

void RegisterAgain(void* arg) {
  Line& line = *static_cast<Line*>(arg);
  // libre's own retry may have got through meanwhile.
  if (line.stack->stopping || line.registration == Line::Registration::InService) return;
  // Released, a registration that once succeeded unregisters its Contact,
  // and that request can reach a registrar back from a restart after the
  // new registration did. A Contact of its own keeps the new binding out of
  // its reach.
  line.reg = static_cast<::sipreg*>(mem_deref(line.reg));
  ++line.fresh;
  if (const std::string trouble = Register(line); !trouble.empty()) {
    Log(*line.config, trouble);
    tmr_start(&line.retry, RetryWaitMs(line), RegisterAgain, &line);
  }
}

void OnRegistered(int err, const ::sip_msg* msg, void* arg) {
  Line& line = *static_cast<Line*>(arg);
  if (msg && msg->scode < 200) return;
  const bool ok = !err && msg && msg->scode < 300;
  if (ok) {
    tmr_cancel(&line.retry);
    line.granted = sipreg_proxy_expires(line.reg);
  } else if (!line.stack->stopping) {
    tmr_start(&line.retry, RetryWaitMs(line), RegisterAgain, &line);
  }
  if (line.registration == (ok ? Line::Registration::InService : Line::Registration::OutOfService)) return;
  line.registration = ok ? Line::Registration::InService : Line::Registration::OutOfService;
  if (ok)
    Log(*line.config, "registered at " + line.config->registrar);
  else if (msg)
    Log(*line.config, "registrar refused: " + std::to_string(msg->scode) + " " + Text(msg->reason).substr(0, 64));
  else
    Log(*line.config, "registration failed: " + RequestFailure(err ? err : ETIMEDOUT, line.config->registrar));
  if (line.stack->stopping) return;
  line.stack->Events().LineDeviceState(line.device, ok ? LINEDEVSTATE_INSERVICE : LINEDEVSTATE_OUTOFSERVICE, 0, 0);
}

}  // namespace

std::string ContactUser(const Line& line) {
  const std::string user = line.user.empty() ? "telmora" : line.user;
  return line.fresh ? user + "-r" + std::to_string(line.fresh) : user;
}

int LineCredentials(char** user, char** password, const char*, void* arg) {
  const Line& line = *static_cast<const Line*>(arg);
  const SipDevice& d = *line.config;
  // Without a password there is nothing to answer a challenge with; the
  // request then fails with the challenge's status.
  if (d.password.empty()) return EAUTH;
  const std::string& name = d.user.empty() ? line.user : d.user;
  int err = str_dup(user, name.c_str());
  if (!err) err = str_dup(password, d.password.c_str());
  return err;
}

std::string Register(Line& line) {
  const SipDevice& d = *line.config;
  if (d.registrar.empty()) return {};
  const std::string route = OutboundRoute(d);
  const char* routev[] = {route.c_str()};
  const int err = sipreg_register(&line.reg, line.sip, TlsUri(d, d.registrar).c_str(), d.aor.c_str(), nullptr,
                                  d.aor.c_str(), static_cast<std::uint32_t>(d.registerExpires),
                                  ContactUser(line).c_str(), route.empty() ? nullptr : routev, route.empty() ? 0 : 1, 0,
                                  LineCredentials, &line, false, OnRegistered, &line, nullptr, "");
  if (err) return "cannot register at " + d.registrar + ": " + std::strerror(err);
  return {};
}

}  // namespace telephony::sip
