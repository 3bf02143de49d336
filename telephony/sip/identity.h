// Who is calling, as the network asserts it: P-Asserted-Identity and
// Remote-Party-ID, which only a line behind a proxy that sets and polices
// them may believe (the account's trust_identity).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "telephony/line_provider.h"

struct sip_msg;

namespace telephony::sip {

struct SipDevice;

// The identity headers of a request as they came, each occurrence one entry
// (an entry may still list several values separated by commas).
struct IdentityHeaders {
  std::vector<std::string> assertedIdentity;  // P-Asserted-Identity
  std::vector<std::string> remotePartyId;     // Remote-Party-ID
  std::string privacy;                        // Privacy
};

// The caller the headers assert, or none when they name nobody the line
// can use (the From header speaks then). P-Asserted-Identity wins over
// Remote-Party-ID; Privacy id/header/user and an RPID's privacy=full
// withhold everything, privacy=name and privacy=uri withhold that part; an
// RPID the network did not screen (screen=no) asserts nothing.
std::optional<PartyId> AssertedCaller(const IdentityHeaders& headers);

// The caller of an INVITE for this line: asserted when the account trusts
// the network's identity headers and they name someone, else the From
// header's. `source` says which header it came from.
PartyId CallerOf(const SipDevice& device, const ::sip_msg* msg, std::string* source = nullptr);

}  // namespace telephony::sip
