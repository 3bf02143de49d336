// The open and call commands as a script gives them: the same commands as
// the buttons', with the dialog and the prompt left out.
#include "app/FormTAPIMain.h"
#include "app/operator_commands.h"

bool TForm1::OpenDeviceNumber(unsigned long deviceId) { return OpenTapiDeviceCommand(*mkTAPI, deviceId); }
void TForm1::CallNumber(const AnsiString& number) {
  DialNumberCommand(*mkTAPI, asCallPhoneNumber, number, &hCurrentCall, memoTAPI->Lines);
}
