// How the bench's own code reports a failure: it throws an Error whose text
// is what a person should read. The stand-ins for the host's services keep
// their host's ways (result codes, Exception and EAbort) because the code
// written against them expects those.
#pragma once

#include <stdexcept>

namespace platform {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform
