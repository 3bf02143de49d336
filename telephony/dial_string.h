// What a telephone line can dial: the dial string of a phone number.
#pragma once

#include <string>

namespace telephony {

// Digits, the DTMF letters and the dialling modifiers (pause, wait for dial
// tone, flash, billing...). The empty string is one: it takes the line off
// hook and stays at dial tone.
bool IsPhoneDialString(const std::string& address);

}  // namespace telephony
