// The form's controls the commands drive, by their names: the buttons a
// word presses and the fields a word shows or sets.
#pragma once

#include "app/stop_recording_button.h"

// A word that presses a button on the form, found by the control's name, with its help text.
struct ButtonCommand {
  const char* word;
  const char* button;
  const char* help;
};

struct EditCommand {
  const char* word;
  const char* edit;
  const char* help;
};

// Press compares a button's name with this to tell the host that the click starts a recording.
inline constexpr const char* kRecordButton = "bbtnRecordTAPI";

// Run reaches this table only for words ParseScriptCommand left as Other, so open, call and digits
// land here only when given without arguments.
inline constexpr ButtonCommand kButtonCommands[] = {
    {"open", "bbtnOpenTAPI", "open a line device; asks which one (Open Tapi Device)"},
    {"call", "bbtnCall", "make a call; asks for the number (Make A Call)"},
    {"answer", "bbtnAnswerTAPI", "answer the current call (Answer Call)"},
    {"hangup", "bbtnHangupTAPI", "hang up the current call (Hangup Call)"},
    {"play", "bbtnPlaySoundTAPI", "play the WAV file into the call (Play a Sound)"},
    {"record", kRecordButton, "record the call into the WAV file (Record a Msg)"},
    {"stop", kStopRecordingButton, "stop the recording (Stop Recording)"},
    {"digits", "bbtnSendDigits", "send the digits field's digits into the call (Send Digits)"},
};

// Edit shows a field, sets it to the argument, or empties it on '-'.
inline constexpr EditCommand kEditCommands[] = {
    {"wav", "edtTestWav", "show or set the WAV file; 'wav -' empties it"},
    {"max", "edtMaxRecordTime", "show or set the maximum recording seconds"},
    {"quiet", "edtQuietSecs", "show or set the seconds of silence that end a recording (0: at once)"},
};
