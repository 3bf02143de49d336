#include "telephony/sip/call_target.h"

#include <algorithm>
#include <cctype>

namespace telephony::sip {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// A URI handed over as it is still goes on the wire inside a request line:
// nothing that could end or split that line may pass.
bool SafeUri(const std::string& uri) {
  return std::none_of(uri.begin(), uri.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"';
  });
}

// The user part of a number: separators dropped, the rest escaped where a
// URI's user part does not allow it as it is.
std::string UserPart(const std::string& number) {
  static const std::string kSeparators = " ()-.";
  static const std::string kAllowed = "+*!$&'=,;?/_~";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : number) {
    const auto u = static_cast<unsigned char>(c);
    if (kSeparators.find(c) != std::string::npos) continue;
    if (std::isalnum(u) || kAllowed.find(c) != std::string::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    }
  }
  return out;
}

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int value = std::stoi(port);
  return value >= 1 && value <= 65535;
}

// host[:port], the host a name, an IPv4 address or an IPv6 address in
// brackets: without them an IPv6 address cannot be told from its port.
bool ValidHostPort(const std::string& text) {
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return false;
    const std::string v6 = text.substr(1, close - 1);
    const bool address = v6.find(':') != std::string::npos && std::all_of(v6.begin(), v6.end(), [](char c) {
                           return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
                         });
    if (!address) return false;
    const std::string rest = text.substr(close + 1);
    return rest.empty() || (rest.front() == ':' && ValidPort(rest.substr(1)));
  }
  const auto colon = text.find(':');
  const std::string host = text.substr(0, colon);
  const bool name = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
  return name && (colon == std::string::npos || ValidPort(text.substr(colon + 1)));
}

// The line sends from its own address: a host written as an address of
// the other IP family cannot be reached from it at all.
bool ReachableFrom(const SipDevice& device, const std::string& hostPort) {
  const bool lineIsV6 = device.localAddress.find(':') != std::string::npos;
  if (hostPort.front() == '[') return lineIsV6;
  const std::string host = hostPort.substr(0, hostPort.find(':'));
  const bool v4 = std::count(host.begin(), host.end(), '.') == 3 &&
                  std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
  return !(v4 && lineIsV6);
}

}  // namespace

std::string UriHostPort(const std::string& uri) {
  std::string rest = uri;
  if (StartsWithNoCase(rest, "sips:"))
    rest.erase(0, 5);
  else if (StartsWithNoCase(rest, "sip:"))
    rest.erase(0, 4);
  else
    return {};
  const auto at = rest.rfind('@', rest.find_first_of(";?>"));
  if (at != std::string::npos) rest.erase(0, at + 1);
  rest = rest.substr(0, rest.find_first_of(";?>"));
  if (!ValidHostPort(rest)) return {};
  return rest;
}

std::string CallTarget(const SipDevice& device, const std::string& address) {
  if (address.empty()) return {};
  if (StartsWithNoCase(address, "sip:") || StartsWithNoCase(address, "sips:")) {
    const std::string hostPort = UriHostPort(address);
    return SafeUri(address) && !hostPort.empty() && ReachableFrom(device, hostPort) ? address : std::string();
  }
  std::string number = address;
  std::string host;
  if (const auto at = address.find('@'); at != std::string::npos) {
    number = address.substr(0, at);
    host = address.substr(at + 1);
    if (!ValidHostPort(host) || !ReachableFrom(device, host)) return {};
  } else {
    host = UriHostPort(device.registrar.empty() ? device.aor : device.registrar);
    if (host.empty()) return {};
  }
  const std::string user = UserPart(number);
  if (user.empty()) return {};
  // The line listens on one transport; a URI without the parameter would
  // be sent over UDP.
  const char* transport = device.transport == Transport::Tcp   ? ";transport=tcp"
                          : device.transport == Transport::Tls ? ";transport=tls"
                                                               : "";
  return "sip:" + user + "@" + host + transport;
}

CallOutcome OutcomeOf(std::uint16_t code) {
  switch (code) {
    case 486:  // Busy Here
    case 600:  // Busy Everywhere
      return {LINECALLSTATE_BUSY, LINEBUSYMODE_STATION};
    case 404:  // Not Found
    case 410:  // Gone
    case 416:  // Unsupported URI Scheme
    case 484:  // Address Incomplete
    case 485:  // Ambiguous
    case 604:  // Does Not Exist Anywhere
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BADADDRESS};
    case 408:  // Request Timeout: it rang out
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER};
    case 401:  // our credentials were not taken
    case 403:  // Forbidden
    case 407:
    case 603:  // Decline
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT};
    case 415:  // Unsupported Media Type
    case 488:  // Not Acceptable Here
    case 606:  // Not Acceptable
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_INCOMPATIBLE};
    default:
      // 480 Temporarily Unavailable, the 5xx of a failing server, a redirect
      // (3xx, not followed) and anything unknown: the party cannot be had.
      return {LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL};
  }
}

}  // namespace telephony::sip
