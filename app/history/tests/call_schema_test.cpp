/*
 * Checks that CallStore opens histories written in each earlier released schema, carries their
 * calls forward, and marks the file as version 4. It also checks that a file from a newer version
 * is refused and left untouched. Each test writes the old shape through RawDb, whose connection
 * closes before the store opens the file. It then reads back through the store and checks the raw
 * tables beside it. Describe joins every field of a record into one string, so a lost or swapped
 * field fails the comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/history/call_store.h"
#include "app/history/tests/call_test_support.h"
#include "platform/error.h"

namespace history {
namespace {

using testing::Describe;
using testing::FullRecord;
using testing::RawDb;
using testing::TestFolder;

// A file that cannot be opened yields an empty string, because the stream iterator starts at its
// end.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first released shape, written out here rather than taken from the
// code: a change to what version 1 was would leave the databases made by it
// behind.
TEST(CallSchema, AVersionOneHistoryIsBroughtUpToDateWithItsCalls) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  {
    // Scoped so the plain connection is closed before CallStore opens the same file.
    RawDb raw(path);
    raw.Exec(R"(
      CREATE TABLE calls (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, line_device INTEGER NOT NULL,
        line_name TEXT NOT NULL, direction TEXT NOT NULL, far_number TEXT NOT NULL, far_name TEXT NOT NULL,
        number_withheld INTEGER NOT NULL, name_withheld INTEGER NOT NULL, dialled TEXT NOT NULL,
        started_at INTEGER NOT NULL, connected_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,
        final_state TEXT NOT NULL, disconnect_mode TEXT NOT NULL, digits_received TEXT NOT NULL,
        digits_sent TEXT NOT NULL);
      CREATE INDEX calls_by_start ON calls (started_at);
      CREATE TABLE call_files (call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
        kind TEXT NOT NULL, position INTEGER NOT NULL, path TEXT NOT NULL, seconds REAL NOT NULL,
        ok INTEGER NOT NULL, PRIMARY KEY (call_id, kind, position)) WITHOUT ROWID;
      INSERT INTO calls VALUES (7, 'old', 2, 'Sim', 'outgoing', '555', 'Bob', 1, 0, '555', 1000, 2000, 3000,
        'DISCONNECTED', 'BUSY', '1', '2');
      INSERT INTO call_files VALUES (7, 'played', 0, '/a.wav', 1.5, 1), (7, 'recorded', 0, '/b.wav', 0, 0);
      PRAGMA user_version = 1;)");
  }
  // Version 1 has no measures, no checks and no media columns, so opening must add them without
  // dropping the call.
  CallStore store(path);
  // Rebuilt from the inserted row: withheld 1 and 0 become true and false, played ok 1 becomes
  // true, and the recording keeps 0 seconds and ok false. Fields the old shape lacked stay at
  // their defaults.
  CallRecord old;
  old.key = "old";
  old.lineDevice = 2;
  old.lineName = "Sim";
  old.direction = Direction::Outgoing;
  old.farNumber = old.dialled = "555";
  old.farName = "Bob";
  old.numberWithheld = true;
  old.startedAt = 1000;
  old.connectedAt = 2000;
  old.endedAt = 3000;
  old.finalState = "DISCONNECTED";
  old.disconnectMode = "BUSY";
  old.digitsReceived = "1";
  old.digitsSent = "2";
  old.played = {{"/a.wav", 1.5, true}};
  old.recorded = {{"/b.wav", 0, false}};
  // Asking for five when one exists returns just the one.
  const auto last = store.Last(5);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(Describe(last[0]), Describe(old));

  store.Save(FullRecord(1));  // measures and checks need the newer tables
  // Save only queues; Flush writes the queue to the file, and LastError reports whether that write
  // failed.
  store.Flush();
  EXPECT_EQ(store.LastError(), "");
  EXPECT_EQ(Describe(store.Last(1)[0]), Describe(FullRecord(1)));
  // The file itself now carries the current version, not just the store's view of it.
  EXPECT_EQ(RawDb(path).Text("PRAGMA user_version"), "4");
}

// The second released shape, written out for the same reason: its calls
// and measures come through, and checks can be kept from then on.
TEST(CallSchema, AVersionTwoHistoryKeepsItsMeasuresAndGainsChecks) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  {
    RawDb raw(path);
    raw.Exec(R"(
      CREATE TABLE calls (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, line_device INTEGER NOT NULL,
        line_name TEXT NOT NULL, direction TEXT NOT NULL, far_number TEXT NOT NULL, far_name TEXT NOT NULL,
        number_withheld INTEGER NOT NULL, name_withheld INTEGER NOT NULL, dialled TEXT NOT NULL,
        started_at INTEGER NOT NULL, connected_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,
        final_state TEXT NOT NULL, disconnect_mode TEXT NOT NULL, digits_received TEXT NOT NULL,
        digits_sent TEXT NOT NULL);
      CREATE INDEX calls_by_start ON calls (started_at);
      CREATE TABLE call_files (call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
        kind TEXT NOT NULL, position INTEGER NOT NULL, path TEXT NOT NULL, seconds REAL NOT NULL,
        ok INTEGER NOT NULL, PRIMARY KEY (call_id, kind, position)) WITHOUT ROWID;
      CREATE TABLE call_measures (call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
        position INTEGER NOT NULL, name TEXT NOT NULL, json TEXT NOT NULL,
        PRIMARY KEY (call_id, position)) WITHOUT ROWID;
      INSERT INTO calls VALUES (4, 'two', 1, 'Sim', 'incoming', '555', 'Ann', 0, 0, '', 1000, 2000, 3000,
        'DISCONNECTED', 'NORMAL', '', '');
      INSERT INTO call_files VALUES (4, 'recorded', 0, '/r.wav', 2.5, 1);
      INSERT INTO call_measures VALUES (4, 0, 'heard', '{"rms":-20}');
      PRAGMA user_version = 2;)");
  }
  CallStore store(path);
  std::vector<CallRecord> last = store.Last(5);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].key, "two");
  EXPECT_EQ(last[0].recorded.size(), 1u);
  ASSERT_EQ(last[0].measures.size(), 1u);
  EXPECT_EQ(last[0].measures[0].json, R"({"rms":-20})");
  // Version 2 had no call_checks table, so the call comes through with no checks.
  EXPECT_TRUE(last[0].checks.empty());
  EXPECT_EQ(RawDb(path).Text("PRAGMA user_version"), "4");

  // The old call checked once it was over, saved again in its place.
  CallRecord checked = last[0];
  // The fields in Describe's order: kind, reference, passed, figures, misses, and the time of the
  // check.
  checked.checks = {{"recording", "/refs/r.wav", false, "snr 9.0 dB", "snr 9.0 dB < 20", 4000}};
  // The key is still "two", so this replaces the stored call instead of adding a second one.
  store.Save(checked);
  store.Flush();
  EXPECT_EQ(store.LastError(), "");
  last = store.Last(5);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(Describe(last[0]), Describe(checked));
  // The check is stored under the old row's id 4, so the replaced call kept its id.
  EXPECT_EQ(RawDb(path).Text("SELECT call_id FROM call_checks"), "4");
}

// The third released shape: every call keeps its row and its checks, its
// media figures are unknown (NULL, not zero), and a call saved again or a
// new one keeps its figures from then on.
TEST(CallSchema, AVersionThreeHistoryKeepsEveryCallAndGainsMediaFigures) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  {
    RawDb raw(path);
    raw.Exec(R"(
      CREATE TABLE calls (id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, line_device INTEGER NOT NULL,
        line_name TEXT NOT NULL, direction TEXT NOT NULL, far_number TEXT NOT NULL, far_name TEXT NOT NULL,
        number_withheld INTEGER NOT NULL, name_withheld INTEGER NOT NULL, dialled TEXT NOT NULL,
        started_at INTEGER NOT NULL, connected_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,
        final_state TEXT NOT NULL, disconnect_mode TEXT NOT NULL, digits_received TEXT NOT NULL,
        digits_sent TEXT NOT NULL);
      CREATE INDEX calls_by_start ON calls (started_at);
      CREATE TABLE call_files (call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
        kind TEXT NOT NULL, position INTEGER NOT NULL, path TEXT NOT NULL, seconds REAL NOT NULL,
        ok INTEGER NOT NULL, PRIMARY KEY (call_id, kind, position)) WITHOUT ROWID;
      CREATE TABLE call_measures (call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
        position INTEGER NOT NULL, name TEXT NOT NULL, json TEXT NOT NULL,
        PRIMARY KEY (call_id, position)) WITHOUT ROWID;
      CREATE TABLE call_checks (call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
        position INTEGER NOT NULL, kind TEXT NOT NULL, reference TEXT NOT NULL, passed INTEGER NOT NULL,
        figures TEXT NOT NULL, misses TEXT NOT NULL, checked_at INTEGER NOT NULL,
        PRIMARY KEY (call_id, position)) WITHOUT ROWID;
      INSERT INTO calls VALUES (5, 'three', 1, 'Sim', 'incoming', '555', 'Ann', 0, 0, '', 1000, 2000, 3000,
        'DISCONNECTED', 'NORMAL', '', ''), (6, 'four', 0, 'SIP', 'outgoing', '777', '', 0, 0, '777', 4000, 0,
        5000, 'BUSY', '', '', '');
      INSERT INTO call_checks VALUES (5, 0, 'heard', '/refs/a.wav', 1, 'snr 30.0 dB', '', 2500);
      PRAGMA user_version = 3;)");
  }
  CallStore store(path);
  std::vector<CallRecord> last = store.Last(5);
  ASSERT_EQ(last.size(), 2u);
  // "four" started at 4000 and "three" at 1000; Last lists newest start first.
  EXPECT_EQ(last[0].key, "four");
  EXPECT_EQ(last[1].key, "three");
  ASSERT_EQ(last[1].checks.size(), 1u);
  EXPECT_EQ(last[1].checks[0].figures, "snr 30.0 dB");
  // The columns added by the upgrade hold NULL, which reads back as unset optionals, equal to a
  // default Quality.
  for (const CallRecord& r : last) EXPECT_EQ(r.quality, CallRecord::Quality{}) << r.key;
  EXPECT_EQ(RawDb(path).Text("PRAGMA user_version"), "4");
  // Both old rows show NULL in the new columns rather than zero.
  EXPECT_EQ(RawDb(path).Text("SELECT count(*) FROM calls WHERE packets_received IS NULL AND round_trip_ms IS NULL"),
            "2");

  store.Save(FullRecord(1));
  store.Save(FullRecord(2));
  store.Flush();
  EXPECT_EQ(store.LastError(), "");
  last = store.Last(2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(Describe(last[0]), Describe(FullRecord(2)));
  EXPECT_EQ(Describe(last[1]), Describe(FullRecord(1)));
  // Three rows: the two old ones plus FullRecord(2), whose even n leaves the round trip unset.
  // FullRecord(1) stores 15.5.
  EXPECT_EQ(RawDb(path).Text("SELECT count(*) FROM calls WHERE round_trip_ms IS NULL"), "3");
}

TEST(CallSchema, AnEmptyFileBecomesAHistory) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  // SQLite takes a zero-byte file as a new, empty database, so the store sets it up as a history.
  std::ofstream(path).close();
  {
    CallStore store(path);
    store.Save(FullRecord(1));
  }
  // A second store on the same path finds the record, so closing the first one wrote it out
  // without a Flush.
  EXPECT_EQ(Describe(CallStore(path).Last(1).at(0)), Describe(FullRecord(1)));
}

TEST(CallSchema, ANewerBenchsHistoryIsRefusedAndLeftAsItIs) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  {
    RawDb raw(path);
    // Version 99 is beyond any the store knows.
    raw.Exec("CREATE TABLE calls_of_the_future (x); PRAGMA user_version = 99;");
  }
  // The bytes before the open, to show the refused open wrote nothing.
  const std::string before = Contents(path);
  try {
    CallStore store(path);
    ADD_FAILURE() << "opened";
  } catch (const platform::Error& e) {
    // The message names both the cause and the version found.
    EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("99"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Contents(path), before);
  // No write-ahead log appears beside the file either.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

}  // namespace
}  // namespace history
