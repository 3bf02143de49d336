// A close request that must wait while form code runs. A handler that waits
// with the face kept alive (Play, Record, a prompt) lets the operator ask to
// close in the middle of it; destroying the form then would pull it from
// under the handler. The face asks here first: either the close may go
// ahead now, or it is remembered and becomes due once the code returns.
#pragma once

#include <functional>

class TCloseDeferral {
 public:
  // `formCodeRunning` tells whether any of the form's code is on the stack.
  explicit TCloseDeferral(std::function<bool()> formCodeRunning) : formCodeRunning_(std::move(formCodeRunning)) {}

  // True when the close may be carried out now; otherwise it is remembered.
  // A forced request (nobody is left to ask again) stays forced.
  bool Request(bool force = false);
  // True once, when a remembered close may now be carried out.
  bool TakeDue();

  bool Pending() const { return pending_; }
  bool Forced() const { return forced_; }

 private:
  std::function<bool()> formCodeRunning_;
  bool pending_ = false;
  bool forced_ = false;
};
