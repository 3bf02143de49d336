// A call's media figures as one line of text: the status area's quality
// row and the history's note of a call, in the same words.
#pragma once

#include <optional>

#include "platform/classlib/sysutils.h"

struct CallQualityFigures {
  std::optional<long long> packetsReceived;
  std::optional<long long> packetsLost;  // known with packetsReceived
  std::optional<double> jitterMs;
  std::optional<double> roundTripMs;
};

// "loss 0.4% (3 of 750), jitter 2.1 ms, round trip 14 ms"; a figure not
// known yet says so with "-".
AnsiString CallQualityText(const CallQualityFigures& figures);
