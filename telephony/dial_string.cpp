/*
 * Checks that an address uses only dial-string characters; the empty string passes.
 */
#include "telephony/dial_string.h"

namespace telephony {

bool IsPhoneDialString(const std::string& address) {
  return address.find_first_not_of("0123456789*#ABCDabcd+-() ,.WwPpTt!@$;^|") == std::string::npos;
}

}  // namespace telephony
