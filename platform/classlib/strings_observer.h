// One observer of a string list beside the ones it already has. The list
// has a single OnChange slot, so an observer that simply took the slot
// would silence whoever was watching before (the console echo and a test,
// say); this one calls the earlier observer first and hands the slot back
// when it ends. Observers of one list end in the reverse order of their
// start, as scopes do.
#pragma once

#include <functional>

#include "platform/classlib/classes.h"

class TStringsObserver {
 public:
  TStringsObserver(TStrings& strings, std::function<void()> onChange);
  ~TStringsObserver();
  TStringsObserver(const TStringsObserver&) = delete;
  TStringsObserver& operator=(const TStringsObserver&) = delete;

  TStrings& Strings() const { return strings_; }

 private:
  TStrings& strings_;
  std::function<void()> previous_;
};
