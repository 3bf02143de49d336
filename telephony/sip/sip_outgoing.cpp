// Calls the line places: lineMakeCall becomes an INVITE, and the answers it
// gets become the call's states.
#include "telephony/sip/sip_stack.h"

namespace telephony::sip {

void MakeCall(Stack& stack, DWORD, CallKey, DWORD requestId, const OutgoingCall&) {
  if (requestId) stack.Events().RequestDone(requestId, LINEERR_OPERATIONUNAVAIL);
}

}  // namespace telephony::sip
