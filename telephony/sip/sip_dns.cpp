// Host names in an account (registrar, outbound proxy, the address of
// record's domain, a dialled host) are looked up by libre's SIP requests
// through the line's DNS client: NAPTR and SRV (_sip._udp, _sip._tcp,
// _sips._tcp) first, then A/AAAA. The name server is the account's own when
// it names one, else those of the system's resolver configuration.
#include <cerrno>
#include <cstring>

#include "telephony/sip/call_target.h"
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {
namespace {

constexpr std::uint32_t kMaxServers = 4;

// "ip", "ip:port", "[v6]:port" or a bare IPv6 address; port 53 unless
// given.
bool ParseServer(const std::string& text, ::sa& server) {
  if (!sa_decode(&server, text.c_str(), text.size())) return true;
  return sa_set_str(&server, text.c_str(), 53) == 0;
}

}  // namespace

std::string NameResolver(Line& line) {
  const SipDevice& d = *line.config;
  ::sa servers[kMaxServers]{};
  std::uint32_t count = 0;
  std::string trouble;
  if (!d.nameserver.empty()) {
    if (ParseServer(d.nameserver, servers[0]))
      count = 1;
    else
      trouble = "nameserver '" + d.nameserver.substr(0, 64) + "' is no ip[:port]; using the system's name servers";
  }
  if (count == 0) {
    char domain[64] = "";
    count = kMaxServers;
    if (int err = dns_srv_get(domain, sizeof domain, servers, &count); err || count == 0) {
      // Addresses still work without any; a name then fails its request,
      // and that failure is logged where it happens.
      return trouble;
    }
  }
  if (int err = dnsc_alloc(&line.dnsc, nullptr, servers, count))
    return "cannot look up host names: " + std::string(std::strerror(err));
  return trouble;
}

std::string RequestFailure(int err, const std::string& uri) {
  if (err != EDESTADDRREQ) return std::strerror(err);
  // libre's word for a name that gave no SRV and no address record.
  const std::string host = UriHostPort(uri);
  if (host.empty() && uri.empty()) return "its host has no address in DNS";
  return "'" + (host.empty() ? uri : host).substr(0, 128) + "' has no address in DNS";
}

}  // namespace telephony::sip
