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

bool HostPortChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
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
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), HostPortChar)) return {};
  return rest;
}

std::string CallTarget(const SipDevice& device, const std::string& address) {
  if (address.empty()) return {};
  if (StartsWithNoCase(address, "sip:") || StartsWithNoCase(address, "sips:"))
    return SafeUri(address) && !UriHostPort(address).empty() ? address : std::string();
  std::string number = address;
  std::string host;
  if (const auto at = address.find('@'); at != std::string::npos) {
    number = address.substr(0, at);
    host = address.substr(at + 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), HostPortChar)) return {};
  } else {
    host = UriHostPort(device.registrar.empty() ? device.aor : device.registrar);
    if (host.empty()) return {};
  }
  const std::string user = UserPart(number);
  if (user.empty()) return {};
  // The line listens on one transport; a URI without the parameter would
  // be sent over UDP.
  return "sip:" + user + "@" + host + (device.transport == Transport::Tcp ? ";transport=tcp" : "");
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
