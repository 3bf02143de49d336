// Recording a call into a file, and ending a recording early.
#include "component/mkTAPI.h"

bool TmkTAPI::RecordASound(AnsiString, unsigned long&, int, AnsiString*, int*) { return false; }

void TmkTAPI::StopRecording() {}
