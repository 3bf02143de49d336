// Who is calling, as a SIP request's From and Privacy headers tell it.
#pragma once

#include <string_view>

#include "telephony/line_provider.h"

namespace telephony::sip {

// The longest name or number passed on; a longer one is cut, never refused.
constexpr std::size_t kMaxPartyText = 64;

// A withheld identity (Privacy id/user/header, an anonymous user or the
// anonymous.invalid host) reports LINECALLPARTYID_BLOCKED and nothing else;
// control characters never reach the line.
PartyId CallerFromSip(std::string_view displayName, std::string_view user, std::string_view host,
                      std::string_view privacy);

}  // namespace telephony::sip
