/*
 * Wraps the SQLite C API so a connection and its prepared statements act as objects, and every
 * failure is thrown as platform::Error carrying SQLite's own message. SqliteDb opens and owns the
 * connection. SqliteStatement holds a reference to that SqliteDb, so it must not outlive it. A
 * statement is prepared once, then bound, stepped until Step returns false, and Reset before its
 * next run. Number and Text are one-shot helpers that run a statement the same way.
 */
#include "app/history/sqlite_db.h"

#include <sqlite3.h>

#include "platform/error.h"

namespace history {

SqliteDb::SqliteDb(const std::string& path, int flags) {
  // SQLITE_OPEN_NOFOLLOW is added to whatever flags the caller passes, so a path that is a
  // symbolic link fails to open.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still return a handle that holds the message; without one, only the result
    // code can be described. The text is copied before the close frees it.
    std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw platform::Error(reason);
  }
  // Later errors then carry extended codes, which tell apart failures that share a primary code.
  sqlite3_extended_result_codes(db_, 1);
}

// close_v2 waits to release the connection until its statements are finalized, so closing is not
// blocked by a statement still alive.
SqliteDb::~SqliteDb() { sqlite3_close_v2(db_); }

void SqliteDb::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec's own message is preferred, with the connection's last error as a fallback; it
    // is copied before sqlite3_free releases it.
    std::string reason = message ? message : Reason();
    sqlite3_free(message);
    throw platform::Error(reason);
  }
}

void SqliteDb::Rollback() noexcept {
  // Autocommit is off only while a transaction is open, so ROLLBACK is sent only then, and its
  // result is ignored to keep this noexcept.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t SqliteDb::Number(const char* sql) {
  SqliteStatement statement(*this, sql);
  // With no row this returns 0, which cannot be told apart from a row that holds 0.
  return statement.Step() ? statement.Int(0) : 0;
}

std::string SqliteDb::Text(const char* sql) {
  SqliteStatement statement(*this, sql);
  return statement.Step() ? statement.Text(0) : std::string();
}

std::string SqliteDb::Reason() const { return sqlite3_errmsg(db_); }

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db) {
  // A length of -1 reads sql up to its terminating NUL.
  if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
    throw platform::Error(db.Reason());
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void SqliteStatement::Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may end before Step runs.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

bool SqliteStatement::Step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default: {
      std::string reason = db_.Reason();
      // The error text is taken before the reset, so the reset cannot replace it, and the
      // statement can run again afterwards.
      sqlite3_reset(stmt_);
      throw platform::Error(reason);
    }
  }
}

void SqliteStatement::Reset() {
  sqlite3_reset(stmt_);
  // Clearing the bindings means any parameter that is not bound again runs as NULL.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqliteStatement::Real(int column) const { return sqlite3_column_double(stmt_, column); }
bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::string SqliteStatement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is read after the text, so it matches the converted value, and it keeps
  // embedded NULs. A NULL column yields an empty string.
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

}  // namespace history
