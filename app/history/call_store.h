// The call history on disk: an SQLite database in the bench's data folder.
//
// Saving never waits for the disk: records go to a writer thread of the
// store's own, which commits each in a transaction of its own on a
// write-ahead journal, so a bench killed at any moment keeps every record
// that reached the disk whole, and the window's events never wait on a
// slow disk. Reading uses a connection of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/history/call_record.h"

namespace history {

class CallStore {
 public:
  // Opens (or creates, in a folder only the user may write into) the
  // database at `path`, bringing an older schema up to date. Throws
  // platform::Error with the reason when it cannot.
  explicit CallStore(const std::string& path);
  // Writes what is still queued, then closes.
  ~CallStore();
  CallStore(const CallStore&) = delete;
  CallStore& operator=(const CallStore&) = delete;

  // The bench's own store: "calls.sqlite" in platform::UserDataHomeDir().
  static std::string DefaultPath();

  // Queues the record to be written (inserted, or replacing the one with
  // the same key). Returns at once.
  void Save(CallRecord record);
  // Waits until everything saved so far is on disk (or failed).
  void Flush();
  // The newest `count` records, newest first, including those still queued.
  std::vector<CallRecord> Last(std::size_t count);
  // Every record, oldest first, as CSV with a header row, written to a new
  // file at `path`. Throws platform::Error when the file cannot be written.
  void ExportCsv(const std::string& path);
  // The last write error, or "" (a disk that filled up, say); the records
  // that failed stay queued in memory and are retried with the next save.
  std::string LastError() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace history
