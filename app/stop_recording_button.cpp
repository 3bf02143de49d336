/*
 * Finds the button by its name on the form and clicks it only if it is there.
 */
#include "app/stop_recording_button.h"

void PressStopRecording(TCustomForm& form) {
  if (TBitBtn* stop = FindControl<TBitBtn>(form, kStopRecordingButton)) form.ClickButton(*stop);
}
