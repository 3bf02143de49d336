#include "app/history/call_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/history/call_csv.h"
#include "app/history/call_rows.h"
#include "app/history/call_schema.h"
#include "app/history/sqlite_db.h"
#include "platform/error.h"
#include "platform/store/paths.h"

namespace history {

namespace {

namespace fs = std::filesystem;

// How long a write may wait for another connection's lock (another bench
// reading the same history, say) before it counts as failed and is retried.
constexpr int kBusyMs = 5000;
// Flush gives up waiting when the writer has made no progress for this
// long: a disk that hangs must not hang the bench with it.
constexpr auto kFlushStall = std::chrono::seconds(30);

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// Missing folders on the way are made for the user alone, whatever the
// umask, as the bench's other folders are.
void MakeFolders(const std::string& folder) {
  fs::path made;
  for (const fs::path& part : fs::path(folder)) {
    made /= part;
    ::mkdir(made.c_str(), 0700);
  }
}

// The file must be one the user made for this: a link could point the
// writes at any file the user may change, and SQLite would happily
// overwrite a file that merely starts like a database. A new file is made
// here rather than by SQLite so that it is the user's alone from the start.
void CheckOrCreateFile(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode))
      throw platform::Error("The call history " + path + " is a symbolic link; it is not used.");
    if (!S_ISREG(info.st_mode)) throw platform::Error("The call history " + path + " is not a regular file.");
    return;
  }
  if (errno != ENOENT)
    throw platform::Error("The call history " + path + " cannot be looked at: " + std::strerror(errno));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST)
    throw platform::Error("The call history " + path + " cannot be created: " + std::strerror(errno));
  if (fd >= 0) ::close(fd);
}

// A connection set up as every one of the store's must be. NORMAL syncing
// with the write-ahead journal: a commit is in the journal file once it
// returns, so a killed process loses nothing committed; only a power cut
// can lose the last few commits (never the database's consistency). FULL
// would add a sync to the disk per record, which a history of calls does
// not need to pay for.
std::unique_ptr<SqliteDb> Connect(const std::string& path) {
  auto db = std::make_unique<SqliteDb>(path, SQLITE_OPEN_READWRITE);
  sqlite3_busy_timeout(db->Handle(), kBusyMs);
  return db;
}

void UseJournal(SqliteDb& db, const std::string& path) {
  if (db.Text("PRAGMA journal_mode = WAL") != "wal")
    throw platform::Error("The call history " + path + " cannot use a write-ahead journal.");
  db.Exec("PRAGMA synchronous = NORMAL");
}

// A queued record's place in Last's and the export's order.
struct Ranked {
  std::int64_t startedAt;
  std::int64_t id;
  bool operator<(const Ranked& other) const {
    return startedAt != other.startedAt ? startedAt < other.startedAt : id < other.id;
  }
};

// One consistent view of the database for the reads between its making
// and its end, however they end.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(CallRowReader& reader) : reader_(reader) { reader_.Begin(); }
  ~ReadSnapshot() { reader_.End(); }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  CallRowReader& reader_;
};

}  // namespace

struct CallStore::Impl {
  std::string path;
  std::unique_ptr<SqliteDb> writeDb;  // the writer thread's alone once it runs
  std::unique_ptr<CallRowWriter> writer;
  std::mutex readMutex;
  std::unique_ptr<SqliteDb> readDb;
  std::unique_ptr<CallRowReader> reader;

  std::mutex mutex;
  std::condition_variable wake;  // the writer: work, a retry, or the end
  std::condition_variable done;  // flushers: a record written or a write failed
  struct Queued {
    std::uint64_t seq;
    CallRecord record;
  };
  // Written from the front; a record leaves only once it is on disk.
  std::deque<Queued> queue;
  std::uint64_t savedSeq = 0;
  std::uint64_t writtenSeq = 0;
  std::uint64_t failures = 0;
  bool paused = false;  // the last write failed; the next Save or Flush retries
  bool stopping = false;
  std::string lastError;
  std::thread thread;

  void Run();
  // The queued records, one per key (the last saved), each with its place
  // in the order: the stored record's when it replaces one.
  std::vector<std::pair<Ranked, CallRecord>> QueuedByKey();
};

void CallStore::Impl::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    wake.wait(lock, [&] { return stopping || (!queue.empty() && !paused); });
    if (queue.empty()) return;
    // Copied so that Save may add to the queue while this one is written.
    const Queued next = queue.front();
    lock.unlock();
    std::string error;
    try {
      writer->Write(next.record);
    } catch (const std::exception& e) {
      error = e.what();
    }
    lock.lock();
    if (error.empty()) {
      queue.pop_front();
      writtenSeq = next.seq;
      lastError.clear();
    } else {
      lastError = "The call history " + path + " could not be written: " + error;
      paused = true;
      ++failures;
    }
    done.notify_all();
    // Closing makes one last try; what fails then is lost with the process.
    if (!error.empty() && stopping) return;
  }
}

std::vector<std::pair<Ranked, CallRecord>> CallStore::Impl::QueuedByKey() {
  std::vector<Queued> copy;
  {
    std::lock_guard lock(mutex);
    copy.assign(queue.begin(), queue.end());
  }
  std::vector<std::pair<Ranked, CallRecord>> byKey;
  std::unordered_map<std::string, std::size_t> where;
  for (Queued& queued : copy) {
    auto [at, added] = where.try_emplace(queued.record.key, byKey.size());
    if (added) {
      // New keys follow every stored record, in the order they were saved.
      byKey.emplace_back(
          Ranked{0, std::numeric_limits<std::int64_t>::max() / 2 + static_cast<std::int64_t>(queued.seq)},
          CallRecord{});
    }
    byKey[at->second].second = std::move(queued.record);
    byKey[at->second].first.startedAt = byKey[at->second].second.startedAt;
  }
  for (auto& [rank, record] : byKey) {
    if (const std::optional<std::int64_t> id = reader->IdOf(record.key)) rank.id = *id;
  }
  return byKey;
}

CallStore::CallStore(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  const std::string folder = FolderOf(path);
  MakeFolders(folder);
  if (const std::string reason = platform::UnsafeFolderReason(folder); !reason.empty())
    throw platform::Error(platform::UnsafeFolderMessage(folder, reason));
  CheckOrCreateFile(path);
  try {
    impl_->writeDb = Connect(path);
    UpgradeCallSchema(*impl_->writeDb, path);
    UseJournal(*impl_->writeDb, path);
    impl_->writeDb->Exec("PRAGMA foreign_keys = ON");
    impl_->writer = std::make_unique<CallRowWriter>(*impl_->writeDb);
    impl_->readDb = Connect(path);
    impl_->readDb->Exec("PRAGMA query_only = ON");
    impl_->reader = std::make_unique<CallRowReader>(*impl_->readDb);
  } catch (const platform::Error& e) {
    const std::string what = e.what();
    if (what.rfind("The call history ", 0) == 0) throw;
    throw platform::Error("The call history " + path + " cannot be used: " + what);
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

CallStore::~CallStore() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_one();
  impl_->thread.join();
}

std::string CallStore::DefaultPath() { return std::string(platform::UserDataHomeDir()) + "/calls.sqlite"; }

void CallStore::Save(CallRecord record) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back({++impl_->savedSeq, std::move(record)});
    impl_->paused = false;
  }
  impl_->wake.notify_one();
}

void CallStore::Flush() {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  const std::uint64_t target = s.savedSeq;
  const std::uint64_t failuresBefore = s.failures;
  if (s.writtenSeq >= target || s.queue.empty()) return;
  s.paused = false;
  s.wake.notify_one();
  while (s.writtenSeq < target && s.failures == failuresBefore) {
    const std::uint64_t writtenBefore = s.writtenSeq;
    const bool moved = s.done.wait_for(lock, kFlushStall, [&] {
      return s.writtenSeq >= target || s.failures != failuresBefore || s.writtenSeq != writtenBefore;
    });
    if (!moved) {
      s.lastError = "The call history " + s.path + " has not been written for " +
                    std::to_string(std::chrono::seconds(kFlushStall).count()) + " s; the disk may hang.";
      return;
    }
  }
}

std::vector<CallRecord> CallStore::Last(std::size_t count) {
  if (count == 0) return {};
  Impl& s = *impl_;
  std::lock_guard readLock(s.readMutex);
  try {
    ReadSnapshot snapshot(*s.reader);
    // The queue is looked at before the disk: a record written meanwhile is
    // then found in both, never in neither.
    std::vector<std::pair<Ranked, CallRecord>> queued = s.QueuedByKey();
    std::unordered_set<std::string> replaced;
    for (const auto& entry : queued) replaced.insert(entry.second.key);
    // Stored records replaced by queued ones do not count toward `count`.
    constexpr auto kAll = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    const std::int64_t limit = count >= kAll - queued.size() ? -1 : static_cast<std::int64_t>(count + queued.size());
    std::vector<StoredCall> stored;
    s.reader->Each(true, limit, [&](StoredCall&& call) {
      if (!replaced.count(call.record.key)) stored.push_back(std::move(call));
      return stored.size() < count;
    });
    std::sort(queued.begin(), queued.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    if (queued.size() > count) queued.resize(count);
    // Merged newest first; only the records listed get their files read.
    std::vector<CallRecord> merged;
    std::size_t q = 0, d = 0;
    while (merged.size() < count && (q < queued.size() || d < stored.size())) {
      const bool fromQueue = d == stored.size() ||
                             (q < queued.size() && Ranked{stored[d].record.startedAt, stored[d].id} < queued[q].first);
      if (fromQueue) {
        merged.push_back(std::move(queued[q++].second));
      } else {
        s.reader->ReadChildren(stored[d]);
        merged.push_back(std::move(stored[d++].record));
      }
    }
    return merged;
  } catch (const platform::Error& e) {
    throw platform::Error("The call history " + s.path + " cannot be read: " + e.what());
  }
}

void CallStore::ExportCsv(const std::string& path) {
  Flush();
  const std::string folder = FolderOf(path);
  if (const std::string reason = platform::UnsafeFolderReason(folder); !reason.empty())
    throw platform::Error(platform::UnsafeFolderMessage(folder, reason));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) throw platform::Error(path + " exists; the call history is exported to a new file only.");
    throw platform::Error(path + " cannot be created: " + std::strerror(errno));
  }
  std::string pending;
  bool failed = false;
  int writeErrno = 0;
  auto put = [&](const std::string& text, bool last) {
    pending += text;
    if (pending.size() < (1u << 16) && !last) return;
    for (std::size_t at = 0; at < pending.size() && !failed;) {
      const ssize_t n = ::write(fd, pending.data() + at, pending.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = true;
        writeErrno = n < 0 ? errno : EIO;
      } else {
        at += static_cast<std::size_t>(n);
      }
    }
    pending.clear();
  };

  Impl& s = *impl_;
  try {
    std::lock_guard readLock(s.readMutex);
    ReadSnapshot snapshot(*s.reader);
    {
      std::vector<std::pair<Ranked, CallRecord>> queued = s.QueuedByKey();
      std::sort(queued.begin(), queued.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::unordered_set<std::string> replaced;
      for (const auto& entry : queued) replaced.insert(entry.second.key);
      put(CsvHeader(), false);
      std::size_t q = 0;
      s.reader->Each(false, -1, [&](StoredCall&& call) {
        const Ranked rank{call.record.startedAt, call.id};
        for (; q < queued.size() && queued[q].first < rank; ++q) put(CsvRow(queued[q].second), false);
        if (!replaced.count(call.record.key)) {
          s.reader->ReadChildren(call);
          put(CsvRow(call.record), false);
        }
        return !failed;
      });
      for (; q < queued.size(); ++q) put(CsvRow(queued[q].second), false);
      put({}, true);
    }
  } catch (const platform::Error& e) {
    ::close(fd);
    ::unlink(path.c_str());
    throw platform::Error("The call history " + s.path + " cannot be read: " + e.what());
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    throw;
  }
  if (!failed && ::fsync(fd) != 0) {
    failed = true;
    writeErrno = errno;
  }
  if (::close(fd) != 0 && !failed) {
    failed = true;
    writeErrno = errno;
  }
  if (failed) {
    ::unlink(path.c_str());
    throw platform::Error(path + " cannot be written: " + std::strerror(writeErrno));
  }
}

std::string CallStore::LastError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastError;
}

}  // namespace history
