/*
 * Lays out a CallQuality as a LINECALLQUALITY record: the sent count is always known, and each
 * optional group sets its dwKnown bit only when its leading figure is present.
 */
#include "telephony/call_quality.h"

namespace telephony {

LINECALLQUALITY CallQualityRecord(const CallQuality& q) {
  // Zeroed, so the fields of unknown groups read 0.
  LINECALLQUALITY r{};
  r.dwVersion = LINECALLQUALITY_VERSION;
  r.dwSize = sizeof r;
  r.dwKnown = LINECALLQUALITY_SENT;
  r.dwPacketsSent = q.packetsSent;
  if (q.packetsReceived) {
    r.dwKnown |= LINECALLQUALITY_RECEIVED;
    r.dwPacketsReceived = *q.packetsReceived;
    r.dwPacketsLost = q.packetsLost;
    r.dwJitterUs = q.jitterUs;
  }
  if (q.farPacketsLost) {
    r.dwKnown |= LINECALLQUALITY_FARREPORT;
    r.dwFarPacketsLost = *q.farPacketsLost;
    r.dwFarJitterUs = q.farJitterUs;
  }
  if (q.roundTripUs) {
    r.dwKnown |= LINECALLQUALITY_ROUNDTRIP;
    r.dwRoundTripUs = *q.roundTripUs;
  }
  return r;
}

}  // namespace telephony
