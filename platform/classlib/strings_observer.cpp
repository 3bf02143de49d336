/*
 * Installs a chained OnChange that calls the list's earlier handler before the new one, and puts
 * that earlier handler back on destruction.
 */
#include "platform/classlib/strings_observer.h"

TStringsObserver::TStringsObserver(TStrings& strings, std::function<void()> onChange)
    : strings_(strings), previous_(strings.OnChange) {
  strings_.OnChange = [previous = previous_, onChange = std::move(onChange)] {
    if (previous) previous();
    onChange();
  };
}

TStringsObserver::~TStringsObserver() { strings_.OnChange = std::move(previous_); }
