/*
 * Exercises CallStore through its public calls. Records must survive a close and reopen, with file
 * mode 0600, folder mode 0700 and WAL journaling. Saving a key again replaces its row and files.
 * Writes the disk refuses stay queued, show in Last, and are retried by the next Flush. Links,
 * directories and non-database files are refused, and CSV export writes only a new file. Keys,
 * Call and Contents are small helpers that compare listings, build minimal records and read a file
 * whole.
 */
#include "app/history/call_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/history/tests/call_test_support.h"
#include "platform/error.h"

namespace history {
namespace {

using testing::Describe;
using testing::FullRecord;
using testing::RawDb;
using testing::TestFolder;

std::vector<std::string> Keys(const std::vector<CallRecord>& records) {
  std::vector<std::string> keys;
  for (const CallRecord& r : records) keys.push_back(r.key);
  return keys;
}

CallRecord Call(const std::string& key, std::int64_t startedAt) {
  CallRecord r;
  r.key = key;
  r.startedAt = startedAt;
  return r;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const std::string& path) {
  // lstat reads a link's own mode rather than its target's; only the permission bits are kept.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(CallStore, EveryFieldSurvivesCloseAndReopen) {
  TestFolder folder;
  // The folder "new" does not exist yet, so the store must create it as well.
  const std::string path = folder.Path("new/calls.sqlite");
  {
    CallStore store(path);
    for (int n = 1; n <= 3; ++n) store.Save(FullRecord(n));
  }
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(folder.Path("new")), 0700u);
  EXPECT_EQ(RawDb(path).Text("PRAGMA journal_mode"), "wal");

  CallStore store(path);
  const std::vector<CallRecord> last = store.Last(10);
  ASSERT_EQ(last.size(), 3u);
  // Newest first, so FullRecord(3), with the latest start, comes at index 0: record n sits at 3 -
  // n.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(Describe(last[3 - n]), Describe(FullRecord(n)));
  EXPECT_EQ(store.LastError(), "");
}

TEST(CallStore, SavingAKeyAgainReplacesItsRowAndFiles) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  CallRecord later = FullRecord(1);
  later.endedAt += 5;
  later.finalState = "IDLE";
  later.played.resize(1);
  later.recorded.clear();
  later.measures = {{"heard", "{}"}};
  {
    CallStore store(path);
    store.Save(FullRecord(1));
    store.Save(FullRecord(2));
    // Flushing first puts the earlier version on disk, so `later` replaces a stored row, not a
    // queued one.
    store.Flush();
    store.Save(later);
  }
  CallStore store(path);
  const std::vector<CallRecord> last = store.Last(10);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(Describe(last[1]), Describe(later));
  RawDb raw(path);
  EXPECT_EQ(raw.Text("SELECT count(*) FROM calls"), "2");
  EXPECT_EQ(raw.Text("SELECT count(*) FROM call_files"), "4");  // 1 of the later one, 3 of the other
}

// Records the disk refuses stay queued, show in Last in their place
// (replacing what is stored under their key), and are written once the
// disk takes them again.
TEST(CallStore, LastMergesQueuedRecordsAndFailedWritesAreRetried) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  CallStore store(path);
  store.Save(Call("A", 100));
  store.Save(Call("B", 300));
  store.Save(Call("C", 200));
  store.Save(Call("D", 200));  // same start as C, saved after it
  store.Flush();
  // C and D share start 200; D, saved later, lists first.
  EXPECT_EQ(Keys(store.Last(10)), (std::vector<std::string>{"B", "D", "C", "A"}));

  RawDb raw(path);
  // The trigger aborts only the insert of key B, with this message, so B's write fails while E's
  // can go in.
  raw.Exec(
      "CREATE TRIGGER full_disk BEFORE INSERT ON calls WHEN NEW.key = 'B' "
      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  store.Save(Call("B", 50));
  store.Save(Call("E", 250));
  store.Flush();
  EXPECT_NE(store.LastError().find("disk is full"), std::string::npos) << store.LastError();
  // The queued B, started at 50, replaces the stored B at 300 and sorts last; E at 250 leads.
  EXPECT_EQ(Keys(store.Last(10)), (std::vector<std::string>{"E", "D", "C", "A", "B"}));
  // The count is cut after the queued records are merged in.
  EXPECT_EQ(Keys(store.Last(2)), (std::vector<std::string>{"E", "D"}));
  // The disk still holds the old B at 300.
  EXPECT_EQ(raw.Text("SELECT started_at FROM calls WHERE key = 'B'"), "300");

  raw.Exec("DROP TRIGGER full_disk");
  // With the trigger gone, this Flush retries the queued B.
  store.Flush();
  EXPECT_EQ(store.LastError(), "");
  EXPECT_EQ(raw.Text("SELECT started_at FROM calls WHERE key = 'B'"), "50");
  // Ties on start break by id, newest first, matching the store's listing of D before C.
  EXPECT_EQ(raw.Text("SELECT group_concat(key, '') FROM (SELECT key FROM calls ORDER BY started_at DESC, id DESC)"),
            "EDCAB");
}

TEST(CallStore, RefusesWhatIsNotItsOwnDatabaseFile) {
  TestFolder folder;
  const std::string other = folder.Path("other.txt");
  std::ofstream(other) << "not yours";
  ::symlink(other.c_str(), folder.Path("link.sqlite").c_str());
  std::filesystem::create_directory(folder.Path("dir.sqlite"));
  struct Case {
    const char* name;
    const char* fault;
  } cases[] = {
      {"link.sqlite", "symbolic link"},
      {"dir.sqlite", "not a regular file"},
      {"other.txt", "not a database"},
  };
  for (const Case& c : cases) {
    try {
      CallStore store(folder.Path(c.name));
      ADD_FAILURE() << c.name << " was opened";
    } catch (const platform::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // The refused open left the text file as it was.
  EXPECT_EQ(Contents(other), "not yours");
}

TEST(CallStore, ExportsEveryCallOldestFirstToANewFileOnly) {
  TestFolder folder;
  CallStore store(folder.Path("calls.sqlite"));
  // Saved in the order 2, 1, 3; the export lists by start, oldest first, giving 1, 2, 3.
  for (int n : {2, 1, 3}) store.Save(FullRecord(n));
  const std::string csv = folder.Path("calls.csv");
  store.ExportCsv(csv);
  EXPECT_EQ(ModeOf(csv), 0600u);

  const std::string text = Contents(csv);
  std::vector<std::string> lines;
  // Rows end in CRLF, so the text is split on that pair and any unterminated tail is ignored.
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0].rfind("key,line,line name,direction,", 0), 0u) << lines[0];
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(lines[n].rfind("run1-call" + std::to_string(n) + ",", 0), 0u) << lines[n];
  EXPECT_NE(lines[1].find(",/sounds/hello.wav (2.5 s); /sounds/bye 1.wav (failed),/rec/call1.wav (31.2 s),"),
            std::string::npos)
      << lines[1];

  // Neither an existing file nor a link is written through.
  ::symlink(folder.Path("target.csv").c_str(), folder.Path("link.csv").c_str());
  // calls.csv exists from the export above, and link.csv points to a missing target; both must be
  // refused with "exists".
  for (const char* name : {"calls.csv", "link.csv"}) {
    try {
      store.ExportCsv(folder.Path(name));
      ADD_FAILURE() << name << " was written";
    } catch (const platform::Error& e) {
      EXPECT_NE(std::string(e.what()).find("exists"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Contents(csv), text);
  // The link was not followed, so its target was never created.
  EXPECT_FALSE(std::filesystem::exists(folder.Path("target.csv")));
}

}  // namespace
}  // namespace history
