#include "app/history/call_schema.h"

#include "platform/error.h"

namespace history {

namespace {

// Never change a step once released: databases out there were made by it.
// A change to the tables is a new step at the end.
const char* const kSteps[kCallSchemaVersion] = {
    // 0 -> 1: the calls and the files played and recorded in them. `id` is
    // the order of first saving, which breaks ties between calls started in
    // the same millisecond; the index serves listing the newest first.
    R"(CREATE TABLE calls (
         id INTEGER PRIMARY KEY,
         key TEXT NOT NULL UNIQUE,
         line_device INTEGER NOT NULL,
         line_name TEXT NOT NULL,
         direction TEXT NOT NULL,
         far_number TEXT NOT NULL,
         far_name TEXT NOT NULL,
         number_withheld INTEGER NOT NULL,
         name_withheld INTEGER NOT NULL,
         dialled TEXT NOT NULL,
         started_at INTEGER NOT NULL,
         connected_at INTEGER NOT NULL,
         ended_at INTEGER NOT NULL,
         final_state TEXT NOT NULL,
         disconnect_mode TEXT NOT NULL,
         digits_received TEXT NOT NULL,
         digits_sent TEXT NOT NULL);
       CREATE INDEX calls_by_start ON calls (started_at);
       CREATE TABLE call_files (
         call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
         kind TEXT NOT NULL,
         position INTEGER NOT NULL,
         path TEXT NOT NULL,
         seconds REAL NOT NULL,
         ok INTEGER NOT NULL,
         PRIMARY KEY (call_id, kind, position)) WITHOUT ROWID;)",
    // 1 -> 2: the audio checks' measures, each a name and a JSON object.
    R"(CREATE TABLE call_measures (
         call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
         position INTEGER NOT NULL,
         name TEXT NOT NULL,
         json TEXT NOT NULL,
         PRIMARY KEY (call_id, position)) WITHOUT ROWID;)",
    // 2 -> 3: the checks of a call's audio a script ran, each with its
    // reference, outcome and figures as the log showed them.
    R"(CREATE TABLE call_checks (
         call_id INTEGER NOT NULL REFERENCES calls (id) ON DELETE CASCADE,
         position INTEGER NOT NULL,
         kind TEXT NOT NULL,
         reference TEXT NOT NULL,
         passed INTEGER NOT NULL,
         figures TEXT NOT NULL,
         misses TEXT NOT NULL,
         checked_at INTEGER NOT NULL,
         PRIMARY KEY (call_id, position)) WITHOUT ROWID;)",
    // 3 -> 4: the call's media figures; NULL where the line did not know
    // one, which every call kept before has.
    R"(ALTER TABLE calls ADD COLUMN packets_received INTEGER;
       ALTER TABLE calls ADD COLUMN packets_lost INTEGER;
       ALTER TABLE calls ADD COLUMN jitter_ms REAL;
       ALTER TABLE calls ADD COLUMN round_trip_ms REAL;)",
};

platform::Error Newer(const std::string& path, int version) {
  return platform::Error("The call history " + path + " was written by a newer version of the bench (schema " +
                         std::to_string(version) + "; this one knows up to " + std::to_string(kCallSchemaVersion) +
                         "). It is left as it is; use the newer bench, or move the file aside to start a new history.");
}

}  // namespace

int CallSchemaVersion(SqliteDb& db) { return static_cast<int>(db.Number("PRAGMA user_version")); }

void UpgradeCallSchema(SqliteDb& db, const std::string& path) {
  // Looked at before anything is written, so a newer database is not even
  // switched to this bench's journal.
  if (const int version = CallSchemaVersion(db); version > kCallSchemaVersion) throw Newer(path, version);
  for (;;) {
    // The write lock first, then the version again: another bench could
    // have taken the same step meanwhile.
    db.Exec("BEGIN IMMEDIATE");
    try {
      const int version = CallSchemaVersion(db);
      if (version > kCallSchemaVersion) throw Newer(path, version);
      if (version == kCallSchemaVersion) {
        db.Exec("COMMIT");
        return;
      }
      if (version < 0) throw platform::Error("The call history " + path + " has an unknown schema version.");
      db.Exec(kSteps[version]);
      db.Exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
      db.Exec("COMMIT");
    } catch (...) {
      db.Rollback();
      throw;
    }
  }
}

}  // namespace history
