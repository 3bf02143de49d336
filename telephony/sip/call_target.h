// Where a call the line places goes, and what the far end's final answer
// does to it. Pure functions: nothing here touches the SIP stack.
#pragma once

#include <cstdint>
#include <string>

#include "telephony/sip/sip_config.h"
#include "telephony/tapi.h"

namespace telephony::sip {

// The request URI for a dialled address, or empty when none can be made.
// A "sip:"/"sips:" URI is taken as it is; "number@host[:port]" goes to that
// host, which may be a name, an IPv4 address or an IPv6 address in brackets
// (an address of the other family than the line's own is out of reach);
// a bare number goes to the registrar's host when the line registers (the
// registrar is the account's proxy), else to the host of its address of
// record. Visual separators of a phone number (space, parentheses, dash,
// dot) are dropped and anything a URI's user part cannot hold is escaped.
// A TCP or TLS line's targets say so (";transport=tcp", ";transport=tls").
std::string CallTarget(const SipDevice& device, const std::string& address);

// The host (and port) part of a SIP URI such as "sip:user@host:port;p=1",
// or empty when it is no host[:port] (an IPv6 host needs its brackets).
std::string UriHostPort(const std::string& uri);

// What a final answer other than 2xx does to a call the line placed: BUSY
// (mode LINEBUSYMODE_) for a busy far end, otherwise DISCONNECTED with a
// LINEDISCONNECTMODE_.
struct CallOutcome {
  DWORD state;
  DWORD mode;
};
CallOutcome OutcomeOf(std::uint16_t statusCode);

}  // namespace telephony::sip
