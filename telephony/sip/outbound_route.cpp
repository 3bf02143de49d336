/*
 * Turns the outbound proxy into a loose route, adding ;lr and the line's transport only where the
 * proxy's own parameters lack them.
 */
#include "telephony/sip/outbound_route.h"

#include <algorithm>
#include <cctype>

namespace telephony::sip {
namespace {

// The URI's parameters, lower-cased: ";lr" and ";transport=" are looked for
// there, whatever case the account was written in.
std::string Parameters(const std::string& uri) {
  const auto at = uri.find('@');
  // Searching from '@' keeps a ';' in the user part from counting as a parameter.
  const auto semicolon = uri.find(';', at == std::string::npos ? 0 : at);
  if (semicolon == std::string::npos) return {};
  std::string params = uri.substr(semicolon);
  std::transform(params.begin(), params.end(), params.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The trailing ';' lets a final lr match ";lr;": "sip:proxy;LR" yields ";lr;".
  return params + ";";
}

}  // namespace

std::string OutboundRoute(const SipDevice& device) {
  if (device.outboundProxy.empty()) return {};
  std::string route = device.outboundProxy;
  const std::string params = Parameters(route);
  if (params.find(";lr;") == std::string::npos && params.find(";lr=") == std::string::npos) route += ";lr";
  if (params.find(";transport=") == std::string::npos) {
    if (device.transport == Transport::Tcp) route += ";transport=tcp";
    // A sips: URI already means TLS, so it gets no transport parameter.
    if (device.transport == Transport::Tls && route.rfind("sips:", 0) != 0) route += ";transport=tls";
  }
  return route;
}

}  // namespace telephony::sip
