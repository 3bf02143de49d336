// SIP over TLS for a line: its TLS context (its own certificate, the CAs a
// server must chain to) and the check that the server it reached is the
// one it dialled. Private to this folder; loop thread only.
#pragma once

#include <string>

#include "telephony/sip/sip_config.h"

namespace telephony::sip {

struct Line;
}  // namespace telephony::sip

struct sip_msg;

namespace telephony::sip {

// Makes line.tls for a TLS line (nothing for other lines): empty, or why
// the line cannot come up (a file that is missing, not a regular file or
// not what it should hold).
std::string TlsOpen(Line& line);

// The URI as a TLS line must send to it: with ";transport=tls" unless it
// names a transport already. Other lines' URIs are returned as they are.
std::string TlsUri(const SipDevice& device, const std::string& uri);

// The host a placed call goes to: a server certificate that names it is
// the one the line meant to reach.
void TlsExpect(Line& line, const std::string& uri);
// ... and an offered call's: the host of its Contact (where the line's
// requests in the call go, on a connection of its own), else the address
// the INVITE came from.
void TlsExpectCaller(Line& line, const ::sip_msg* invite);

}  // namespace telephony::sip
