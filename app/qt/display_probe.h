// Whether the X display a DISPLAY value names takes connections. Qt aborts
// the program when it cannot open the display it was pointed at, and a
// stale DISPLAY is common after an SSH login whose forwarding has gone; the
// program entry asks here first and falls back to the console face. Only
// the connection is tried, not the X handshake: a display that answers but
// refuses us still lets Qt say why.
#pragma once

#include <string>

namespace qtview {

// Understands ":N", "unix:N", "host:N" (TCP port 6000 + N) and
// "/path/to/socket:N", each with an optional ".screen"; anything else
// cannot be opened.
bool CanConnectToDisplay(const std::string& display);

}  // namespace qtview
