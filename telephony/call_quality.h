// How a call's media fares, as its line measures it: what the provider
// reports to the service, and how the service lays it out for callers.
#pragma once

#include <cstdint>
#include <optional>

#include "telephony/tapi.h"

namespace telephony {

struct CallQuality {
  std::uint32_t packetsSent = 0;
  // The far end's stream as this end receives it; unknown until a packet
  // of it arrived.
  std::optional<std::uint32_t> packetsReceived;
  std::uint32_t packetsLost = 0;
  std::uint32_t jitterUs = 0;
  // Our stream as the far end reports it; unknown until its first report.
  std::optional<std::uint32_t> farPacketsLost;
  std::uint32_t farJitterUs = 0;
  // Needs reports both ways: the far end echoes our sender report's time.
  std::optional<std::uint32_t> roundTripUs;

  bool operator==(const CallQuality&) const = default;
};

// The record callers read behind LINECALLSTATUS.
LINECALLQUALITY CallQualityRecord(const CallQuality& quality);

}  // namespace telephony
