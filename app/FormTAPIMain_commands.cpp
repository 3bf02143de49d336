// The operator's commands behind the buttons. The call buttons' work is in
// operator_commands.h; the sound buttons arrive with sound.
#include "app/FormTAPIMain.h"
#include "app/operator_commands.h"

void TForm1::bbtnOpenTAPIClick(TObject*) { OpenTapiDeviceCommand(*mkTAPI); }
void TForm1::bbtnPlaySoundTAPIClick(TObject*) {}
void TForm1::bbtnAnswerTAPIClick(TObject*) { AnswerCallCommand(*mkTAPI, hCurrentCall, memoTAPI->Lines); }
void TForm1::bbtnHangupTAPIClick(TObject*) { HangupCallCommand(*mkTAPI, hCurrentCall); }
void TForm1::bbtnRecordTAPIClick(TObject*) {}
void TForm1::bbtnCallClick(TObject*) { MakeACallCommand(*mkTAPI, asCallPhoneNumber); }
void TForm1::bbtnStopRecordTAPIClick(TObject*) {}
