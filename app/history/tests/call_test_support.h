// What the call history's tests share: a folder of the test's own, records
// with every field set, and a plain connection to look at the database
// beside the store.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/history/call_record.h"

namespace history::testing {

class TestFolder {
 public:
  TestFolder() {
    const char* home = std::getenv("TELMORA_HOME");
    std::string pattern = (home && *home ? std::string(home) : ::testing::TempDir()) + "/calls-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
    dir_ = pattern;
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// A call with every field set and differing from the defaults, so a field
// that is lost or mixed up with another shows.
inline CallRecord FullRecord(int n) {
  CallRecord r;
  r.key = "run1-call" + std::to_string(n);
  r.lineDevice = 3 + static_cast<unsigned>(n % 5);
  r.lineName = "SIP line " + std::to_string(n);
  r.direction = n % 2 ? Direction::Outgoing : Direction::Incoming;
  r.farNumber = "+4930" + std::to_string(1000000 + n);
  r.farName = "Ärger, \"Ann\" " + std::to_string(n);
  r.numberWithheld = n % 3 == 1;
  r.nameWithheld = n % 3 == 2;
  r.dialled = n % 2 ? "0301234" + std::to_string(n) : "";
  r.startedAt = 1'765'000'000'000 + n * 60'000;
  r.connectedAt = r.startedAt + 4'000;
  r.endedAt = r.startedAt + 40'000 + n;
  r.finalState = "DISCONNECTED";
  r.disconnectMode = "NORMAL";
  r.digitsReceived = "12#";
  r.digitsSent = "*9";
  r.played = {{"/sounds/hello.wav", 2.5, true}, {"/sounds/bye " + std::to_string(n) + ".wav", 0, false}};
  r.recorded = {{"/rec/call" + std::to_string(n) + ".wav", 31.25, true}};
  r.measures = {{"heard", R"({"rms":-21.5})"}, {"recording", R"({"peak":-3})"}};
  r.checks = {{"heard", "/refs/hello " + std::to_string(n) + ".wav", true, "snr 31.0 dB", "", r.connectedAt + 1'000},
              {"recording", "/refs/bye.wav", false, "snr 12.1 dB", "snr 12.1 dB < 20; lost 2 > 0", r.endedAt + 5}};
  // Every other call without a round trip: the far end never echoed a report.
  r.quality.packetsReceived = 1990 + n;
  r.quality.packetsLost = n;
  r.quality.jitterMs = 2.125;
  if (n % 2) r.quality.roundTripMs = 14.5 + n;
  return r;
}

// Every field, for a test's failure message and comparison.
inline std::string Describe(const CallRecord& r) {
  std::string text = r.key + "|" + std::to_string(r.lineDevice) + "|" + r.lineName + "|" +
                     (r.direction == Direction::Outgoing ? "out" : "in") + "|" + r.farNumber + "|" + r.farName + "|" +
                     std::to_string(r.numberWithheld) + std::to_string(r.nameWithheld) + "|" + r.dialled + "|" +
                     std::to_string(r.startedAt) + "|" + std::to_string(r.connectedAt) + "|" +
                     std::to_string(r.endedAt) + "|" + r.finalState + "|" + r.disconnectMode + "|" + r.digitsReceived +
                     "|" + r.digitsSent;
  for (const auto* files : {&r.played, &r.recorded}) {
    text += "|";
    for (const CallFile& f : *files)
      text += f.path + "," + std::to_string(f.seconds) + "," + std::to_string(f.ok) + ";";
  }
  text += "|";
  for (const auto& m : r.measures) text += m.name + "=" + m.json + ";";
  text += "|";
  for (const auto& c : r.checks)
    text += c.kind + "," + c.reference + "," + std::to_string(c.passed) + "," + c.figures + "," + c.misses + "," +
            std::to_string(c.at) + ";";
  const auto known = [](const auto& v) { return v ? std::to_string(*v) : std::string("-"); };
  const CallRecord::Quality& q = r.quality;
  text += "|" + known(q.packetsReceived) + "," + known(q.packetsLost) + "," + known(q.jitterMs) + "," +
          known(q.roundTripMs);
  return text;
}

// A connection of the test's own, for what the store does not show.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << sqlite3_errmsg(db_);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
      ADD_FAILURE() << message << " in " << sql;
    sqlite3_free(message);
  }
  // The first column of the first row, as text.
  std::string Text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
      return text;
    }
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace history::testing
