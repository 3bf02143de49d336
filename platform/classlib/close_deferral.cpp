/*
 * Decides whether a close may go ahead now or must wait until the form's code has left the stack.
 */
#include "platform/classlib/close_deferral.h"

bool TCloseDeferral::Request(bool force) {
  forced_ = forced_ || force;
  if (formCodeRunning_()) {
    pending_ = true;
    return false;
  }
  pending_ = false;
  return true;
}

bool TCloseDeferral::TakeDue() {
  if (!pending_ || formCodeRunning_()) return false;
  pending_ = false;
  return true;
}
