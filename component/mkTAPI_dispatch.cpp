// The line event dispatch: what each line message raises.
#include "component/mkTAPI.h"

void TmkTAPI::DispatchCallEvent(LINEMESSAGE*) {}
