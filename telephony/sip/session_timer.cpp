// The line's side of session timers. libre keeps no session timer of its
// own, so the interval, the refresher and both clocks live here: the
// refresher's re-INVITE goes through sipsess_modify (which carries no
// headers of ours, so a refresh names no interval and the far end keeps
// the one agreed), and a far end that should refresh and does not gets
// BYE once two thirds of the interval (at most 32 s short of it) have
// passed, as the far end's own clock would end it soon after.
#include "telephony/sip/session_timer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

constexpr int kShortestS = 2;
constexpr int kLongestS = 86400;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Leading digits, bounded; -1 when there are none.
int Number(std::string_view s) {
  s = Trim(s);
  long long v = 0;
  std::size_t i = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i < 12; ++i) v = v * 10 + (s[i] - '0');
  return i == 0 ? -1 : static_cast<int>(std::min<long long>(v, kLongestS));
}

std::optional<SessionExpires> HeaderOf(const ::sip_msg* msg) {
  const ::sip_hdr* h = sip_msg_hdr(msg, SIP_HDR_SESSION_EXPIRES);
  if (!h) return std::nullopt;
  return ParseSessionExpires(std::string_view(h->val.p, std::min<std::size_t>(h->val.l, 256)));
}

const char* Who(bool line) { return line ? "the line" : "the far end"; }

void Arm(Call& call);

void Refresh(void* arg) {
  auto& call = *static_cast<Call*>(arg);
  ::mbuf* desc = nullptr;
  int err = sdp_encode(&desc, call.sdp, true);
  if (!err) err = sipsess_modify(call.sess, desc);
  mem_deref(desc);
  // One that cannot go now (a re-INVITE of the far end's in progress) is
  // tried again at the next half interval, well before the far end's end.
  if (err) Log(*call.line->config, std::string("could not refresh the session: ") + std::strerror(err));
  Arm(call);
}

void Expire(void* arg) {
  auto& call = *static_cast<Call*>(arg);
  Log(*call.line->config,
      "the far end did not refresh the session within " + std::to_string(call.watch.sessionS) + " s; hanging up");
  EndCall(call, LINEDISCONNECTMODE_UNAVAIL);
}

void Arm(Call& call) {
  CallWatch& w = call.watch;
  tmr_cancel(&w.session);
  if (w.sessionS <= 0 || !call.connected) return;
  const auto ms = static_cast<std::uint64_t>(w.sessionS) * 1000;
  if (w.lineRefreshes)
    tmr_start(&w.session, ms / 2, Refresh, &call);
  else
    tmr_start(&w.session, ms - std::min<std::uint64_t>(32000, ms / 3), Expire, &call);
}

void Agreed(Call& call) {
  if (call.watch.sessionS > 0)
    Log(*call.line->config, "session interval " + std::to_string(call.watch.sessionS) + " s, refreshed by " +
                                Who(call.watch.lineRefreshes));
  Arm(call);
}

}  // namespace

std::optional<SessionExpires> ParseSessionExpires(std::string_view value) {
  const std::size_t semi = value.find(';');
  const std::string_view number = Trim(value.substr(0, semi));
  if (number.empty() || number.size() > 12 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  const int seconds = Number(number);
  if (seconds <= 0) return std::nullopt;
  SessionExpires se;
  se.seconds = std::clamp(seconds, kShortestS, kLongestS);
  for (std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
       !rest.empty();) {
    const std::size_t next = rest.find(';');
    const std::string_view param = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !SameText(Trim(param.substr(0, eq)), "refresher")) continue;
    const std::string_view who = Trim(param.substr(eq + 1));
    if (SameText(who, "uac")) se.refresher = SessionExpires::Refresher::Uac;
    if (SameText(who, "uas")) se.refresher = SessionExpires::Refresher::Uas;
  }
  return se;
}

SessionAnswer AnswerSession(const std::optional<SessionExpires>& asked, int minSe, bool farSupportsTimer, int ours) {
  SessionAnswer a;
  if (asked) {
    a.seconds = asked->seconds;
    // The answerer may shorten the interval, never below what the far end
    // takes.
    if (ours > 0 && ours < a.seconds && ours >= minSe) a.seconds = ours;
    using R = SessionExpires::Refresher;
    a.lineRefreshes = asked->refresher == R::Uas || (asked->refresher == R::Unset && !farSupportsTimer);
  } else if (ours > 0) {
    a.seconds = ours;
    // A far end without timers would not know to refresh.
    a.lineRefreshes = !farSupportsTimer;
  }
  return a;
}

std::string SessionTimerRequest(const SipDevice& device, int minSe) {
  if (device.sessionExpiresS <= 0) return {};
  const int seconds = std::max({device.sessionExpiresS, minSe, kMinSessionS});
  return "Supported: timer\r\nSession-Expires: " + std::to_string(seconds) +
         "\r\nMin-SE: " + std::to_string(std::max(minSe, kMinSessionS)) + "\r\n";
}

void SessionTimerOffered(Call& call, const ::sip_msg* invite) {
  const ::sip_hdr* minSe = sip_msg_hdr(invite, SIP_HDR_MIN_SE);
  const int least = minSe ? Number(std::string_view(minSe->val.p, std::min<std::size_t>(minSe->val.l, 64))) : 0;
  call.watch.farSupportsTimer = sip_msg_hdr_has_value(invite, SIP_HDR_SUPPORTED, "timer");
  const SessionAnswer a = AnswerSession(HeaderOf(invite), std::max(least, 0), call.watch.farSupportsTimer,
                                        call.line->config->sessionExpiresS);
  call.watch.sessionS = a.seconds;
  call.watch.lineRefreshes = a.lineRefreshes;
}

std::string SessionTimerHeaders(const Call& call) {
  if (call.watch.sessionS <= 0) return {};
  std::string h = "Session-Expires: " + std::to_string(call.watch.sessionS) +
                  (call.watch.lineRefreshes ? ";refresher=uas\r\n" : ";refresher=uac\r\n");
  if (call.watch.farSupportsTimer) h += "Require: timer\r\n";
  return h;
}

void SessionTimerStart(Call& call) { Agreed(call); }

void SessionTimerAnswered(Call& call, const ::sip_msg* ok) {
  const auto se = HeaderOf(ok);
  // A far end that leaves the header out of its 200 does not keep the
  // timer, and the line does not keep it alone.
  call.watch.sessionS = se ? se->seconds : 0;
  call.watch.lineRefreshes = se && se->refresher != SessionExpires::Refresher::Uas;
  Agreed(call);
}

void SessionRefreshed(Call& call, const ::sip_msg* request) {
  if (!call.connected) return;
  // In the far end's own request it is the UAC: refresher=uac names it.
  if (const auto se = HeaderOf(request)) {
    const bool wasOff = call.watch.sessionS <= 0;
    call.watch.sessionS = se->seconds;
    call.watch.lineRefreshes = se->refresher == SessionExpires::Refresher::Uas;
    if (wasOff) return Agreed(call);
  }
  Arm(call);
}

namespace {

// An UPDATE in a call's dialog: a refresh, perhaps with a new offer, which
// is answered as a re-INVITE's would be. Anything else is left to libre.
bool OnUpdate(const ::sip_msg* msg, void* arg) {
  auto& line = *static_cast<Line*>(arg);
  if (pl_strcmp(&msg->met, "UPDATE") != 0) return false;
  // Either of the line's calls (one may wait on hold beside the other).
  Call* call = nullptr;
  for (Call* c : {line.call.get(), line.second.get()})
    if (c && c->sess && sip_dialog_cmp(sipsess_dialog(c->sess), msg)) call = c;
  if (!call) {
    (void)sip_treply(nullptr, line.sip, msg, 481, "Call/Transaction Does Not Exist");
    return true;
  }
  ::mbuf* desc = nullptr;
  if (msg->mb && mbuf_get_left(msg->mb) > 0) {
    int err = sdp_decode(call->sdp, msg->mb, true);
    if (!err) err = sdp_encode(&desc, call->sdp, false);
    if (err) {
      mem_deref(desc);
      (void)sip_treply(nullptr, line.sip, msg, 488, "Not Acceptable Here");
      return true;
    }
    if (call->connected) MediaStart(*call);
  }
  SessionRefreshed(*call, msg);
  std::string timer;
  if (call->watch.sessionS > 0)
    // In the far end's own request it is the UAC.
    timer = "Session-Expires: " + std::to_string(call->watch.sessionS) +
            (call->watch.lineRefreshes ? ";refresher=uas\r\n" : ";refresher=uac\r\n") + "Require: timer\r\n";
  const std::string user = ContactUser(line);
  (void)sip_treplyf(nullptr, nullptr, line.sip, msg, false, 200, "OK",
                    "Contact: <sip:%s@%J>\r\n%s%sContent-Length: %zu\r\n\r\n%b", user.c_str(), &line.laddr,
                    timer.c_str(), desc ? "Content-Type: application/sdp\r\n" : "",
                    desc ? mbuf_get_left(desc) : std::size_t{0}, desc ? mbuf_buf(desc) : nullptr,
                    desc ? mbuf_get_left(desc) : std::size_t{0});
  mem_deref(desc);
  return true;
}

}  // namespace

int ListenForUpdates(Line& line) { return sip_listen(&line.updates, line.sip, true, OnUpdate, &line); }

int SessionRetryInterval(Call& call, const ::sip_msg* refusal) {
  const ::sip_hdr* minSe = sip_msg_hdr(refusal, SIP_HDR_MIN_SE);
  if (call.watch.retried || !minSe || call.line->config->sessionExpiresS <= 0) return 0;
  const int least = Number(std::string_view(minSe->val.p, std::min<std::size_t>(minSe->val.l, 64)));
  if (least <= 0) return 0;
  call.watch.retried = true;
  return std::max(least, kMinSessionS);
}

}  // namespace telephony::sip
