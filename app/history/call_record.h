// One call as the bench saw it, in either face: who, which way, when, how
// it ended, and what went each way during it. Kept by CallStore; built up
// by CallHistoryKeeper from the window's events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace history {

enum class Direction { Incoming, Outgoing };

// A file played into the call, or recorded from it.
struct CallFile {
  std::string path;
  double seconds = 0;  // how long it played or recorded; 0 when unknown
  bool ok = true;      // false: it failed (the error is in the log)
};

// Times are milliseconds since the Unix epoch, 0 for "did not happen".
struct CallRecord {
  // Unique across runs and benches sharing a store; made by the keeper
  // when the call is first seen, so a record can be saved more than once
  // (at connect and at its end) and stays one row.
  std::string key;
  unsigned lineDevice = 0;  // the line device id
  std::string lineName;
  Direction direction = Direction::Incoming;
  std::string farNumber;  // the caller (incoming) or the called party's number as the line reports it
  std::string farName;
  bool numberWithheld = false;
  bool nameWithheld = false;
  std::string dialled;         // what Make A Call dialled; empty for incoming calls
  std::int64_t startedAt = 0;  // offered (incoming) or dialled (outgoing)
  std::int64_t connectedAt = 0;
  std::int64_t endedAt = 0;    // 0 while the call is up
  std::string finalState;      // the last call state's name before idle ("DISCONNECTED", "BUSY"...)
  std::string disconnectMode;  // LINEDISCONNECTMODE_ name without the prefix ("NORMAL", "BUSY"...), or empty
  std::string digitsReceived;
  std::string digitsSent;
  std::vector<CallFile> played;
  std::vector<CallFile> recorded;
  // Room for the audio checks to come: each a name ("heard", "recording")
  // and its figures as one JSON object, kept as given.
  struct Measure {
    std::string name;
    std::string json;
  };
  std::vector<Measure> measures;
  // A script's check of the call's audio against a reference file, in the
  // order they ran.
  struct Check {
    std::string kind;       // "heard", "recording" or "loop"
    std::string reference;  // the file's path as the script gave it
    bool passed = false;
    std::string figures;  // the comparison's figures on one line
    std::string misses;   // the thresholds missed, joined by "; "; empty on a pass
    std::int64_t at = 0;  // when it ran
  };
  std::vector<Check> checks;
  // The call's media as its line measured it, as it stood when the call
  // ended; each empty where the line did not know it (a simulated line
  // knows none of them).
  struct Quality {
    std::optional<std::int64_t> packetsReceived;  // of the far end's stream
    std::optional<std::int64_t> packetsLost;      // of those it sent, known with packetsReceived
    std::optional<double> jitterMs;               // of what arrived
    std::optional<double> roundTripMs;
    bool operator==(const Quality&) const = default;
  };
  Quality quality;
};

}  // namespace history
