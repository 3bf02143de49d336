// What is wrong with the device file, as one text a person can act on:
// "<file>:<line>: <field>: <problem>".
#pragma once

#include "platform/error.h"

namespace telephony {

class DeviceFileError : public platform::Error {
 public:
  using platform::Error::Error;
};

}  // namespace telephony
