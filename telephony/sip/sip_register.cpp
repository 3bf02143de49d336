// The line's account at its registrar. libre keeps the binding fresh on its
// own (it re-registers ahead of the expiry the registrar granted, and
// retries after a failure); the line hears only of changes: INSERVICE once
// the registrar accepts the binding, OUTOFSERVICE when it refuses it or a
// refresh fails. Releasing the registration unregisters.
#include <cerrno>
#include <cstring>

#include "telephony/sip/sip_stack.h"
#include "telephony/sip/sip_tls.h"

namespace telephony::sip {
namespace {

void OnRegistered(int err, const ::sip_msg* msg, void* arg) {
  Line& line = *static_cast<Line*>(arg);
  if (msg && msg->scode < 200) return;
  const bool ok = !err && msg && msg->scode < 300;
  if (line.registration == (ok ? Line::Registration::InService : Line::Registration::OutOfService)) return;
  line.registration = ok ? Line::Registration::InService : Line::Registration::OutOfService;
  if (ok)
    Log(*line.config, "registered at " + line.config->registrar);
  else if (msg)
    Log(*line.config, "registrar refused: " + std::to_string(msg->scode) + " " + Text(msg->reason).substr(0, 64));
  else
    Log(*line.config, std::string("registration failed: ") + std::strerror(err ? err : ETIMEDOUT));
  if (line.stack->stopping) return;
  line.stack->Events().LineDeviceState(line.device, ok ? LINEDEVSTATE_INSERVICE : LINEDEVSTATE_OUTOFSERVICE, 0, 0);
}

}  // namespace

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
  const int err =
      sipreg_register(&line.reg, line.sip, TlsUri(d, d.registrar).c_str(), d.aor.c_str(), nullptr, d.aor.c_str(),
                      static_cast<std::uint32_t>(d.registerExpires), line.user.empty() ? "telmora" : line.user.c_str(),
                      nullptr, 0, 0, LineCredentials, &line, false, OnRegistered, &line, nullptr, "");
  if (err) return "cannot register at " + d.registrar + ": " + std::strerror(err);
  return {};
}

}  // namespace telephony::sip
