// The tones every kind of line tells apart in a call's audio: what a
// provider reports, what lineMonitorTones and lineMonitorMedia match, and
// what a caller names when it watches for them. One table for all.
#pragma once

#include <span>

#include "telephony/tapi.h"

namespace telephony {

enum class HeardTone {
  Dial,                // 350+440 Hz, steady
  Busy,                // 480+620 Hz, 0.5 s on, 0.5 s off
  Ringback,            // 440+480 Hz, 2 s on, 4 s off
  Congestion,          // 480+620 Hz, 0.25 s on, 0.25 s off
  SpecialInformation,  // three rising tones near 950, 1400 and 1800 Hz
  FaxCalling,          // CNG, 1100 Hz
  FaxAnswer,           // CED, 2100 Hz, steady
  ModemAnswer,         // 2100 Hz with a phase reversal every 450 ms
};

struct HeardToneInfo {
  HeardTone tone;
  const char* name;  // for logs: "dial tone", "busy tone", ...
  DWORD frequencies[3];
  // The on-time of the tone's cadence in ms; 0 for a steady tone. The two
  // answer tones share 2100 Hz, so theirs is what tells them apart: a
  // fax's 2.6 to 4 s of steady tone, a modem's 450 ms between reversals.
  DWORD cadenceOnMs;
  // The media mode lineMonitorMedia reports for it; 0 for a call-progress
  // tone, which says nothing about the call's media.
  DWORD mediaMode;
};

// Every tone, in the order of HeardTone.
std::span<const HeardToneInfo> HeardTones();
const HeardToneInfo& InfoOf(HeardTone tone);

// Whether a lineMonitorTones entry names the tone: each nonzero frequency
// of the entry is one of the tone's (within 5%, in any order) and the entry
// names each of the tone's frequencies. Busy and congestion share their
// frequencies, and so do the fax and modem answer tones; an entry's nonzero
// dwDuration picks the one whose cadence on-time it is nearer to, 0 takes
// both. EntryFor's entries each name one tone.
bool EntryNames(const LINEMONITORTONE& entry, HeardTone tone);
// The entry a caller lists to watch for a tone.
LINEMONITORTONE EntryFor(HeardTone tone, DWORD appSpecific);

}  // namespace telephony
