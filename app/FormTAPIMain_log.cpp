// The log itself: clearing it, saving it, stamping its lines with a time.
#include "app/FormTAPIMain.h"

void TForm1::ClearLog() {}

bool TForm1::SaveLog(const AnsiString&, AnsiString* error) {
  if (error) *error = "not built yet";
  return false;
}

void TForm1::SetLogTimestamps(bool) {}

bool TForm1::LogTimestamps() const { return false; }
