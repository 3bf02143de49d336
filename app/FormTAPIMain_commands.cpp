// The operator's commands behind the buttons; their work is in
// operator_commands.h.
#include <sys/stat.h>
#include <unistd.h>

#include "app/FormTAPIMain.h"
#include "app/operator_commands.h"

void TForm1::bbtnOpenTAPIClick(TObject*) {
  if (OpenTapiDeviceCommand(*mkTAPI)) TellLineOpened();
}
void TForm1::bbtnPlaySoundTAPIClick(TObject*) {
  const AnsiString file = edtTestWav->Text;
  PlaySoundCommand(*mkTAPI, file, memoTAPI->Lines, PlayHooks(file));
}
void TForm1::bbtnAnswerTAPIClick(TObject*) { AnswerCallCommand(*mkTAPI, CurrentCall(), memoTAPI->Lines); }
void TForm1::bbtnHangupTAPIClick(TObject*) { HangupCallCommand(*mkTAPI, CurrentCall()); }
void TForm1::bbtnRecordTAPIClick(TObject*) {
  bool perCall = false;
  const std::optional<AnsiString> named = RecordingFile(&perCall);
  if (!named) return;
  const AnsiString& file = *named;
  bool ok = false;
  // A file made for this recording and left empty (the line refused, a
  // time was not a number) would only clutter the folder.
  struct DropEmpty {
    const AnsiString& file;
    bool active;
    const bool& ok;
    ~DropEmpty() {
      struct stat st {};
      if (active && !ok && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(file.c_str());
    }
  } dropEmpty{file, perCall, ok};
  RecordSoundCommand(*mkTAPI, file, edtMaxRecordTime->Text, edtQuietSecs->Text, CurrentCall(), memoTAPI->Lines,
                     RecordHooks(file, &ok));
}
void TForm1::bbtnCallClick(TObject*) {
  bool accepted = false;
  if (MakeACallCommand(*mkTAPI, asCallPhoneNumber, &hCurrentCall, memoTAPI->Lines, &accepted))
    TellDialled(asCallPhoneNumber, accepted);
}
void TForm1::bbtnStopRecordTAPIClick(TObject*) { StopRecordingCommand(*mkTAPI); }
void TForm1::bbtnSendDigitsClick(TObject*) {
  SendDigitsCommand(*mkTAPI, edtDigits->Text, CurrentCall(), memoTAPI->Lines);
}
