// Transfers. Out: a REFER in the call's dialog names the new party, and the
// far end's NOTIFYs (message/sipfrag) tell how its call there goes; once it
// connects, the call here is over. In: with accept_refer the line places a
// call to the Refer-To target itself, tells the far end how it goes the
// same way, and leaves the original call to the far end's BYE.
#include <charconv>
#include <cstring>

#include "telephony/sip/call_target.h"
#include "telephony/sip/caller_id.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

// Addresses in log lines are cut here: a far end's text can be long.
constexpr std::size_t kMaxLogged = 128;
// A sipfrag of ours is its status line; one of the far end's may carry
// headers too, but only that line is read.
constexpr std::size_t kMaxFrag = 256;

std::string Printable(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

// Refer-To: "<sip:user@host;p>;param" or a bare URI; its embedded headers
// (?Replaces=...) ask for more than a blind transfer and are not taken.
std::string ReferUri(std::string value) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  value.erase(0, first);
  if (value.front() == '<') {
    const auto close = value.find('>');
    if (close == std::string::npos) return {};
    value = value.substr(1, close - 1);
  } else {
    value = value.substr(0, value.find_first_of(" \t;"));
  }
  return value.substr(0, value.find('?'));
}

void Notify(Call& call, std::uint16_t code, const std::string& reason, bool final) {
  Line& line = *call.line;
  if (!call.sess) return;
  const std::string frag = "SIP/2.0 " + std::to_string(code) + " " + Printable(reason.substr(0, 64)) + "\r\n";
  const int err =
      sip_drequestf(nullptr, line.sip, true, "NOTIFY", sipsess_dialog(call.sess), 0, nullptr, nullptr, nullptr, nullptr,
                    "Event: refer\r\nSubscription-State: %s\r\nContact: <sip:%s@%J>\r\n"
                    "Content-Type: message/sipfrag;version=2.0\r\nContent-Length: %zu\r\n\r\n%s",
                    final ? "terminated;reason=noresource" : "active;expires=60", ContactUser(line).c_str(),
                    &line.laddr, frag.size(), frag.c_str());
  if (err) Log(*line.config, std::string("could not tell the far end how the transfer goes: ") + std::strerror(err));
}

struct ReferWait {
  Line* line;
  CallKey key;
  DWORD requestId;
};

void OnReferReply(int err, const ::sip_msg* msg, void* arg) {
  auto* wait = static_cast<ReferWait*>(arg);
  if (!err && msg && msg->scode < 200) return;
  const ReferWait w = *wait;
  delete wait;
  Stack& stack = *w.line->stack;
  if (stack.stopping) return;
  Call* call = stack.Find(w.key);
  const bool taken = !err && msg && msg->scode < 300;
  if (taken) {
    Log(*w.line->config, "the far end took the transfer");
  } else {
    Log(*w.line->config, err ? std::string("transfer got no answer: ") + std::strerror(err)
                             : "the far end refused the transfer with " + std::to_string(msg->scode) + " " +
                                   Text(msg->reason).substr(0, 64));
    if (call) call->transferring = false;
  }
  if (w.requestId) stack.Events().RequestDone(w.requestId, taken ? 0 : LINEERR_OPERATIONFAILED);
}

// Its party connected elsewhere: the call here is over. Run from the loop,
// not from inside libre's handling of the NOTIFY.
void EndTransferred(void* arg) {
  auto* call = static_cast<Call*>(arg);
  Line& line = *call->line;
  const CallKey key = call->key;
  line.Release(*call);  // a session still up says BYE on its way out
  if (line.stack->stopping) return;
  line.stack->Events().CallState(key, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
  line.stack->Events().CallState(key, LINECALLSTATE_IDLE, 0);
}

// The status code of a sipfrag's status line, or 0.
std::uint16_t FragCode(const ::sip_msg* msg) {
  const std::size_t size = msg->mb ? mbuf_get_left(msg->mb) : 0;
  const std::string_view body(size ? reinterpret_cast<const char*>(mbuf_buf(msg->mb)) : "",
                              size > kMaxFrag ? kMaxFrag : size);
  constexpr std::string_view kVersion = "SIP/2.0 ";
  if (body.substr(0, kVersion.size()) != kVersion) return 0;
  unsigned code = 0;
  const char* begin = body.data() + kVersion.size();
  const char* end = body.data() + body.size();
  const auto [next, ec] = std::from_chars(begin, end, code);
  if (ec != std::errc() || next - begin != 3 || code < 100) return 0;
  return static_cast<std::uint16_t>(code);
}

}  // namespace

void BlindTransfer(Stack& stack, CallKey key, DWORD requestId, const std::string& address) {
  LineEvents& events = stack.Events();
  auto done = [&](LONG result) {
    if (requestId) events.RequestDone(requestId, result);
  };
  Call* call = stack.Find(key);
  if (!call || !call->connected || call->transferring) return done(LINEERR_INVALCALLSTATE);
  Line& line = *call->line;
  const std::string target = CallTarget(*line.config, address);
  if (target.empty()) return done(LINEERR_INVALADDRESS);
  auto* wait = new ReferWait{&line, key, requestId};
  const int err =
      sip_drequestf(nullptr, line.sip, true, "REFER", sipsess_dialog(call->sess), 0, nullptr, nullptr, OnReferReply,
                    wait, "Refer-To: <%s>\r\nReferred-By: <%s>\r\nContact: <sip:%s@%J>\r\nContent-Length: 0\r\n\r\n",
                    target.c_str(), line.config->aor.c_str(), ContactUser(line).c_str(), &line.laddr);
  if (err) {
    delete wait;
    Log(*line.config, std::string("cannot transfer the call: ") + std::strerror(err));
    return done(LINEERR_OPERATIONFAILED);
  }
  call->transferring = true;
  Log(*line.config, "transferring the call to " + target.substr(0, kMaxLogged));
}

bool OnNotify(const ::sip_msg* msg, void* arg) {
  auto& line = *static_cast<Line*>(arg);
  if (pl_strcmp(&msg->met, "NOTIFY")) return false;
  Call* call = nullptr;
  for (Call* c : {line.call.get(), line.second.get()})
    if (c && c->transferring && c->sess && sip_dialog_cmp(sipsess_dialog(c->sess), msg)) call = c;
  if (!call) return false;
  (void)sip_treply(nullptr, line.sip, msg, 200, "OK");
  const std::uint16_t code = FragCode(msg);
  if (code < 200 || line.stack->stopping) return true;
  call->transferring = false;
  if (code >= 300) {
    Log(*line.config, "the transfer failed there: " + std::to_string(code) + "; the call stays");
    return true;
  }
  Log(*line.config, "the transfer connected; the call here ends");
  tmr_start(&call->hangup, 0, EndTransferred, call);
  return true;
}

void OnRefer(::sip* sip, const ::sip_msg* msg, void* arg) {
  auto* call = static_cast<Call*>(arg);
  Line& line = *call->line;
  const SipDevice& config = *line.config;
  const ::sip_hdr* header = sip_msg_hdr(msg, SIP_HDR_REFER_TO);
  const std::string asked = header ? Text(header->val).substr(0, 512) : std::string();
  if (!config.acceptRefer) {
    Log(config, "refused a transfer to " + asked.substr(0, kMaxLogged) + ": the line does not take transfers");
    (void)sip_treply(nullptr, sip, msg, 603, "Decline");
    return;
  }
  const std::string uri = ReferUri(asked);
  const std::string target = uri.empty() ? std::string() : CallTarget(config, uri);
  if (target.empty()) {
    Log(config, "refused a transfer to " + asked.substr(0, kMaxLogged) + ": no SIP address in it");
    (void)sip_treply(nullptr, sip, msg, 400, "Bad Refer-To");
    return;
  }
  if (line.Full() || !call->connected || line.stack->stopping) {
    Log(config, "refused a transfer to " + target.substr(0, kMaxLogged) + ": the line has no room for the call");
    (void)sip_treply(nullptr, sip, msg, 603, "Decline");
    return;
  }
  (void)sip_treply(nullptr, sip, msg, 202, "Accepted");
  Log(config, "the far end transfers the call to " + target.substr(0, kMaxLogged));
  Notify(*call, 100, "Trying", false);
  LineEvents& events = line.stack->Events();
  const CallKey key = events.NewCallKey();
  if (Dial(line, key, target, call->key)) return Notify(*call, 503, "Service Unavailable", true);
  CallDetails details;
  details.origin = LINECALLORIGIN_OUTBOUND;
  details.reason = LINECALLREASON_TRANSFER;
  details.called = PartyId{LINECALLPARTYID_ADDRESS, {}, target.substr(0, kMaxPartyText)};
  events.CallArrived(key, line.device, details);
  events.CallState(key, LINECALLSTATE_DIALING, 0);
}

void TellReferrer(Call& placed, std::uint16_t code, const std::string& reason) {
  if (!placed.referrer) return;
  Call* asked = placed.line->stack->Find(placed.referrer);
  placed.referrer = 0;
  if (asked && !placed.line->stack->stopping) Notify(*asked, code, reason, true);
}

}  // namespace telephony::sip
