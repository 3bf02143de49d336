// Starts the line service with the bench, so the simulated lines (and the
// control socket that rings them) are there before a device is opened.
#pragma once

// The exit status of a bench that refused to start: its folder is not
// safe to use, or another bench runs on it.
constexpr int kStartRefused = 3;

// Claims the bench's folder for this process until it ends. When it
// cannot, a box says why (naming the bench that runs there) and nothing
// may start: false.
bool ClaimBenchFolder();

// A device file that cannot be used is reported in a box naming the file,
// the line and the field; the embedded default devices run instead.
void StartLineService();
