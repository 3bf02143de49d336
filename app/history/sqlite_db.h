// A thin owner of an SQLite connection and its statements, so the call
// history's code reads as SQL and its failures as platform::Error with
// SQLite's own reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace history {

class SqliteDb {
 public:
  // `flags` are sqlite3_open_v2's; the file is never reached through a
  // symbolic link.
  SqliteDb(const std::string& path, int flags);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const char* sql);
  // Ends an open transaction without its changes; quiet when there is none
  // (SQLite may have ended it already on the failure being handled).
  void Rollback() noexcept;
  // The first column of the first row, as a number (a pragma's value).
  std::int64_t Number(const char* sql);
  std::string Text(const char* sql);
  // What went wrong last, for an error's text.
  std::string Reason() const;
  sqlite3* Handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1, as in SQLite.
  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void Bind(int index, std::string_view text);
  void BindNull(int index);
  // True while there is a row; false when done. Throws on a failure.
  bool Step();
  // Ready for the next binding and run.
  void Reset();

  // Columns count from 0.
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace history
