// The call records as rows of the history's tables: one row per call, its
// files, measures and checks in rows of their own below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/history/call_record.h"
#include "app/history/sqlite_db.h"

namespace history {

// Writes records through one connection, each in a transaction of its own.
class CallRowWriter {
 public:
  explicit CallRowWriter(SqliteDb& db);
  // Inserts the record, or replaces the one with its key (files, measures
  // and checks included) keeping that one's place in the order of saving.
  // Throws platform::Error; nothing of the record is written then.
  void Write(const CallRecord& record);

 private:
  SqliteDb& db_;
  SqliteStatement upsert_;
  SqliteStatement dropFiles_;
  SqliteStatement addFile_;
  SqliteStatement dropMeasures_;
  SqliteStatement addMeasure_;
  SqliteStatement dropChecks_;
  SqliteStatement addCheck_;
};

// A stored record and its place in the order of saving (ties of startedAt
// go by it).
struct StoredCall {
  std::int64_t id = 0;
  CallRecord record;
};

class CallRowReader {
 public:
  explicit CallRowReader(SqliteDb& db);
  // Calls `take` with each record in order of startedAt (then of saving),
  // newest first or oldest first, at most `limit` of them, until it returns
  // false. The records come without their files, measures and checks: ReadChildren
  // adds them to those that are wanted.
  void Each(bool newestFirst, std::int64_t limit, const std::function<bool(StoredCall&&)>& take);
  void ReadChildren(StoredCall& call);
  // The place in the order of saving of the record with `key`, if stored.
  std::optional<std::int64_t> IdOf(const std::string& key);
  // Makes what follows, until End, read one snapshot of the database.
  void Begin();
  void End() noexcept;

 private:
  SqliteDb& db_;
  SqliteStatement newest_;
  SqliteStatement oldest_;
  SqliteStatement files_;
  SqliteStatement measures_;
  SqliteStatement checks_;
  SqliteStatement idOf_;
};

}  // namespace history
