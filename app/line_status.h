// Where the line stands, for the window's status area: kept from the
// window's events as a plain class the view renders and tests drive.
#pragma once

#include "app/call_watcher.h"

class LineStatus : public TCallWatcher {
 public:
};
