// Call control: placing, answering and dropping calls and reading a call's
// status.
#include "component/mkTAPI.h"

bool TmkTAPI::MakeACall(AnsiString, AnsiString, int, bool, int, unsigned long*) { return false; }
bool TmkTAPI::BlockCall(unsigned long) { return false; }
long TmkTAPI::AnswerTheLine(unsigned long&, AnsiString*) { return LINEERR_OPERATIONUNAVAIL; }
long TmkTAPI::CloseCall(unsigned long&) { return LINEERR_OPERATIONUNAVAIL; }
long TmkTAPI::mkGetCallStatus(unsigned long&, LINECALLSTATUS**, AnsiString*) { return LINEERR_OPERATIONUNAVAIL; }
long TmkTAPI::CheckForDialtone(unsigned long&) { return LINEERR_OPERATIONUNAVAIL; }
