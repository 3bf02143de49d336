// Reads the [[sip]] tables beside the simulated devices of the device file,
// as strictly as the simulated ones: a typo stops the reading.
#include "telephony/sip/sip_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <sstream>

#include "telephony/sip/sip_tables.h"

namespace telephony::sip {
namespace {

// A missing key gives the fallback with no range check; a present one must be a whole number from
// low to high, or the reading fails.
int Whole(const DeviceFileReader& r, const toml::table& t, const std::string& where, std::string_view key, int fallback,
          int low, int high) {
  const toml::node* node = t.get(key);
  if (!node) return fallback;
  const auto value = node->value_exact<std::int64_t>();
  if (!value || *value < low || *value > high)
    r.Fail(node->source(), where + "." + std::string(key),
           "expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(*value);
}

bool ConcreteAddress(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return v4.s_addr != htonl(INADDR_ANY);
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return !IN6_IS_ADDR_UNSPECIFIED(&v6);
  return false;
}

SipDevice ReadDevice(const DeviceFileReader& r, const toml::table& t, const std::string& where) {
  // Any key outside this list makes the reading fail, so a misspelt key is caught rather than
  // ignored.
  r.CheckKeys(t, where,
              {"name",           "aor",          "local_address", "local_port",       "transport",         "registrar",
               "user",           "password",     "codecs",        "ring_interval_ms", "register_expires",  "dtmf",
               "outbound_proxy", "nameserver",   "ca_file",       "tls_verify",       "certificate",       "srtp",
               "trust_identity", "call_waiting", "accept_refer",  "rtp_timeout_s",    "session_expires_s", "ptime_ms"});
  SipDevice d;
  d.aor = r.String(t, where, "aor", "");
  // The address must start with "sip:" and have something after it, so "sips:" addresses and a
  // bare "sip:" fail.
  if (d.aor.rfind("sip:", 0) != 0 || d.aor.size() <= 4)
    r.Fail(t.source(), where + ".aor", "expected an address of record such as \"sip:bench@127.0.0.1\"");
  d.name = r.String(t, where, "name", d.aor);
  // Without the key the SipDevice's own default stays, and it still has to pass the check below.
  d.localAddress = r.String(t, where, "local_address", d.localAddress);
  // The far end is told this address for its replies and the call's audio,
  // so it must be one address, not "any".
  if (!ConcreteAddress(d.localAddress))
    r.Fail(t.get("local_address")->source(), where + ".local_address",
           "expected the one IP address the line listens and sends audio on, such as \"192.0.2.10\" (not 0.0.0.0 "
           "or ::)");
  d.localPort = Whole(r, t, where, "local_port", d.localPort, 0, 65535);
  const std::string transport = r.String(t, where, "transport", "udp");
  if (transport == "udp")
    d.transport = Transport::Udp;
  else if (transport == "tcp")
    d.transport = Transport::Tcp;
  else if (transport == "tls")
    d.transport = Transport::Tls;
  else
    r.Fail(t.get("transport")->source(), where + ".transport", "expected \"udp\", \"tcp\" or \"tls\"");
  // Without the key, digits are sent the "auto" way.
  const std::string dtmf = r.String(t, where, "dtmf", "auto");
  if (dtmf == "auto")
    d.dtmf = DtmfSending::Auto;
  else if (dtmf == "rfc4733")
    d.dtmf = DtmfSending::Rfc4733;
  else if (dtmf == "inband")
    d.dtmf = DtmfSending::InBand;
  else
    r.Fail(t.get("dtmf")->source(), where + ".dtmf", "expected \"auto\", \"rfc4733\" or \"inband\"");
  d.outboundProxy = r.String(t, where, "outbound_proxy", "");
  // Empty means no proxy; anything else must start with "sip:".
  if (!d.outboundProxy.empty() && d.outboundProxy.rfind("sip:", 0) != 0)
    r.Fail(t.get("outbound_proxy")->source(), where + ".outbound_proxy",
           "expected a SIP URI such as \"sip:proxy.example\"");
  d.nameserver = r.String(t, where, "nameserver", "");
  d.caFile = r.String(t, where, "ca_file", "");
  d.tlsVerify = r.Bool(t, where, "tls_verify", d.tlsVerify);
  d.certificate = r.String(t, where, "certificate", "");
  // Without the key SRTP is off.
  const std::string srtp = r.String(t, where, "srtp", "off");
  if (srtp == "off")
    d.srtp = SrtpMode::Off;
  else if (srtp == "optional")
    d.srtp = SrtpMode::Optional;
  else if (srtp == "mandatory")
    d.srtp = SrtpMode::Mandatory;
  else
    r.Fail(t.get("srtp")->source(), where + ".srtp", "expected \"off\", \"optional\" or \"mandatory\"");
  d.trustIdentity = r.Bool(t, where, "trust_identity", d.trustIdentity);
  d.callWaiting = r.Bool(t, where, "call_waiting", d.callWaiting);
  d.acceptRefer = r.Bool(t, where, "accept_refer", d.acceptRefer);
  d.rtpTimeoutS = Whole(r, t, where, "rtp_timeout_s", d.rtpTimeoutS, 0, 3600);
  d.sessionExpiresS = Whole(r, t, where, "session_expires_s", d.sessionExpiresS, 0, 86400);
  // 90 is the same figure as kMinSessionS; for example 60 fails, while 0 turns the timer off.
  if (d.sessionExpiresS != 0 && d.sessionExpiresS < 90)
    r.Fail(t.get("session_expires_s")->source(), where + ".session_expires_s",
           "expected 0 (none) or at least 90 seconds, the least a far end must accept");
  // The account may name 10 to 60 ms only, narrower than the 10 to 120 ms SendPtimeMs takes from a
  // far end.
  d.ptimeMs = Whole(r, t, where, "ptime_ms", d.ptimeMs, 10, 60);
  if (d.ptimeMs % 10 != 0)
    r.Fail(t.get("ptime_ms")->source(), where + ".ptime_ms", "expected 10, 20, 30, 40, 50 or 60");
  d.registrar = r.String(t, where, "registrar", "");
  d.user = r.String(t, where, "user", "");
  d.password = r.String(t, where, "password", "");
  d.registerExpires = Whole(r, t, where, "register_expires", d.registerExpires, 10, 86400);
  d.ringIntervalMs = Whole(r, t, where, "ring_interval_ms", d.ringIntervalMs, 1, 60000);
  // A present list replaces the default codecs in the order written, and AddCodecFormats offers
  // them in that order; an empty list or any entry other than PCMU, PCMA or G722 fails.
  if (const toml::node* node = t.get("codecs")) {
    const toml::array* list = node->as_array();
    if (!list || list->empty()) r.Fail(node->source(), where + ".codecs", "expected a list such as [\"PCMU\"]");
    d.codecs.clear();
    for (const toml::node& item : *list) {
      const auto codec = item.value_exact<std::string>();
      if (!codec || (*codec != "PCMU" && *codec != "PCMA" && *codec != "G722"))
        r.Fail(item.source(), where + ".codecs", "unknown codec (known: PCMU, PCMA, G722)");
      d.codecs.push_back(*codec);
    }
  }
  return d;
}

}  // namespace

std::vector<SipDevice> ReadSipDevices(const DeviceFileReader& file, const toml::table& root) {
  std::vector<SipDevice> devices;
  const toml::node* node = root.get("sip");
  // A file with no [[sip]] tables has no SIP lines; "where" numbers each table by how many were
  // read before it.
  if (!node) return devices;
  const toml::array* list = node->as_array();
  if (!list) file.Fail(node->source(), "sip", "expected [[sip]] tables");
  for (const toml::node& item : *list) {
    const std::string where = "sip[" + std::to_string(devices.size()) + "]";
    if (!item.is_table()) file.Fail(item.source(), where, "expected a table");
    devices.push_back(ReadDevice(file, *item.as_table(), where));
  }
  return devices;
}

std::vector<SipDevice> ParseSipDevices(const std::string& text, const std::string& sourceName) {
  const DeviceFileReader file(sourceName);
  return ReadSipDevices(file, ParseDeviceFile(text, file));
}

std::string AorUser(const std::string& aor) {
  const std::string rest = aor.substr(aor.find(':') + 1);
  const auto at = rest.find('@');
  return at == std::string::npos ? std::string() : rest.substr(0, at);
}

std::string Describe(const SipDevice& d) {
  std::ostringstream text;
  text << d.aor << " on "
       << (d.transport == Transport::Tcp   ? "tcp "
           : d.transport == Transport::Tls ? "tls "
                                           : "udp ")
       << d.localAddress << ':' << d.localPort;
  if (!d.outboundProxy.empty()) text << ", outbound proxy " << d.outboundProxy;
  if (!d.registrar.empty()) text << ", registrar " << d.registrar;
  if (!d.user.empty()) text << ", user " << d.user;
  // The password itself is never shown, only that one is set.
  if (!d.password.empty()) text << ", password set";
  text << ", codecs";
  for (const auto& codec : d.codecs) text << ' ' << codec;
  if (d.dtmf == DtmfSending::Rfc4733) text << ", digits as RFC 4733";
  if (d.dtmf == DtmfSending::InBand) text << ", digits in-band";
  if (d.transport == Transport::Tls && !d.tlsVerify) text << ", server certificate not checked";
  if (d.srtp == SrtpMode::Optional) text << ", SRTP optional";
  if (d.srtp == SrtpMode::Mandatory) text << ", SRTP mandatory";
  return text.str();
}

}  // namespace telephony::sip
