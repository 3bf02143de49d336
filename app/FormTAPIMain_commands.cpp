// The operator's commands behind the buttons; their work is in
// operator_commands.h.
#include "app/FormTAPIMain.h"
#include "app/operator_commands.h"

void TForm1::bbtnOpenTAPIClick(TObject*) { OpenTapiDeviceCommand(*mkTAPI); }
void TForm1::bbtnPlaySoundTAPIClick(TObject*) { PlaySoundCommand(*mkTAPI, edtTestWav->Text, memoTAPI->Lines); }
void TForm1::bbtnAnswerTAPIClick(TObject*) { AnswerCallCommand(*mkTAPI, CurrentCall(), memoTAPI->Lines); }
void TForm1::bbtnHangupTAPIClick(TObject*) { HangupCallCommand(*mkTAPI, CurrentCall()); }
void TForm1::bbtnRecordTAPIClick(TObject*) {
  RecordSoundCommand(*mkTAPI, edtTestWav->Text, edtMaxRecordTime->Text, edtQuietSecs->Text, CurrentCall(),
                     memoTAPI->Lines);
}
void TForm1::bbtnCallClick(TObject*) { MakeACallCommand(*mkTAPI, asCallPhoneNumber, &hCurrentCall, memoTAPI->Lines); }
void TForm1::bbtnStopRecordTAPIClick(TObject*) { StopRecordingCommand(*mkTAPI); }
void TForm1::bbtnSendDigitsClick(TObject*) {
  SendDigitsCommand(*mkTAPI, edtDigits->Text, CurrentCall(), memoTAPI->Lines);
}
