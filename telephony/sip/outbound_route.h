// The route every request of a line leaves by when its account names an
// outbound proxy. Pure: nothing here touches the SIP stack.
#pragma once

#include <string>

#include "telephony/sip/sip_config.h"

namespace telephony::sip {

// The outbound proxy as the one entry of a request's route set, or empty
// without one. The proxy is a loose router (";lr" is added when missing: a
// route without it would have the proxy treat the request as strictly
// routed), reached over the line's own transport.
std::string OutboundRoute(const SipDevice& device);

}  // namespace telephony::sip
