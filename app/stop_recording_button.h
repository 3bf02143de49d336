// The main window's Stop Recording button, as the faces press it for
// themselves: a face that has to close while Record waits would otherwise
// wait for the recording's maximum time, minutes away.
#pragma once

#include "platform/classlib/forms.h"

inline constexpr const char* kStopRecordingButton = "bbtnStopRecordTAPI";

// Presses it as the operator would; a form without it is left alone, and a
// press with no recording running does nothing.
void PressStopRecording(TCustomForm& form);
