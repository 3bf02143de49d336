// What Play and Record are doing now, and the call's audio levels, for a
// status display.
#include "component/mkTAPI.h"

TmkTAPI::TSoundProgress TmkTAPI::PlayProgress() const { return {}; }

TmkTAPI::TSoundProgress TmkTAPI::RecordProgress() const { return {}; }

TmkTAPI::TAudioLevels TmkTAPI::AudioLevels() const { return {}; }
