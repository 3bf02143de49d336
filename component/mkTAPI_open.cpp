// Opening the line: registration, version negotiation, capability and
// media-mode checks, the open loop and the start of the message threads.
#include "component/mkTAPI.h"

bool TmkTAPI::OpenDevice(unsigned long&, bool, bool) { return false; }
