// Playing a file into the line, and the line's data-modem handle.
#include "component/mkTAPI.h"

bool TmkTAPI::PlayASound(AnsiString, AnsiString*) { return false; }

long TmkTAPI::GetCOMMPORTID(void*&, unsigned long&, VARSTRING*) { return LINEERR_OPERATIONUNAVAIL; }
