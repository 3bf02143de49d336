// A call's media figures, as its line reports them behind the call status.
#include <cstring>
#include <vector>

#include "component/mkTAPI.h"

namespace {

// A simulated line's configured blob may stand where the record would;
// beyond this the status is not worth reading for figures.
constexpr DWORD kMaxStatusSize = 1u << 20;

}  // namespace

bool TmkTAPI::GetCallQuality(HCALL hCall, TCallQuality& quality) const {
  std::vector<BYTE> bytes(sizeof(LINECALLSTATUS) + sizeof(LINECALLQUALITY));
  auto* status = reinterpret_cast<LINECALLSTATUS*>(bytes.data());
  for (;;) {
    status->dwTotalSize = static_cast<DWORD>(bytes.size());
    if (lineGetCallStatus(hCall, status) != 0) return false;
    if (status->dwNeededSize <= bytes.size()) break;
    if (status->dwNeededSize > kMaxStatusSize) return false;
    bytes.assign(status->dwNeededSize, 0);
    status = reinterpret_cast<LINECALLSTATUS*>(bytes.data());
  }
  LINECALLQUALITY record{};
  // A later version only appends: what this one knows is read, whatever follows.
  if (status->dwDevSpecificSize < sizeof record || status->dwDevSpecificOffset > bytes.size() - sizeof record)
    return false;
  std::memcpy(&record, bytes.data() + status->dwDevSpecificOffset, sizeof record);
  // A device's own blob of the same size is told apart by its first words.
  if (record.dwVersion < LINECALLQUALITY_VERSION || record.dwVersion > 0xFF ||
      record.dwSize != status->dwDevSpecificSize)
    return false;

  quality = {};
  quality.packetsSent = record.dwPacketsSent;
  if (record.dwKnown & LINECALLQUALITY_RECEIVED) {
    quality.packetsReceived = record.dwPacketsReceived;
    quality.packetsLost = record.dwPacketsLost;
    quality.jitterMs = record.dwJitterUs / 1000.0;
  }
  if (record.dwKnown & LINECALLQUALITY_FARREPORT) {
    quality.farPacketsLost = record.dwFarPacketsLost;
    quality.farJitterMs = record.dwFarJitterUs / 1000.0;
  }
  if (record.dwKnown & LINECALLQUALITY_ROUNDTRIP) quality.roundTripMs = record.dwRoundTripUs / 1000.0;
  return true;
}
