#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "app/history/call_store.h"
#include "app/history/tests/call_test_support.h"

namespace history {
namespace {

using testing::Describe;
using testing::FullRecord;
using testing::RawDb;
using testing::TestFolder;

// Many rows a record, so that the kill most likely falls inside one.
CallRecord HeavyRecord(int n) {
  CallRecord r = FullRecord(n);
  for (int i = 0; i < 100; ++i) r.played.push_back({"/sounds/prompt" + std::to_string(i) + ".wav", i * 0.5, true});
  return r;
}

// A bench killed while it writes: every record it had flushed is there and
// whole, any later one is either whole or absent, and the database is sound.
TEST(CallStoreKill, AKilledWriterLosesNoFlushedRecord) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  // The child would take long to save them all: it is killed well before.
  constexpr int kRecords = 2000;
  constexpr int kReportEvery = 25;
  constexpr int kKillAfter = 300;

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    try {
      CallStore store(path);
      // Each report goes out once the next batch is queued, so the kill
      // that answers it finds the writer busy with that batch.
      for (int n = 0; n < kReportEvery; ++n) store.Save(HeavyRecord(n));
      for (int flushed = 0; flushed + 2 * kReportEvery <= kRecords; flushed += kReportEvery) {
        store.Flush();
        if (!store.LastError().empty()) ::_exit(3);
        for (int n = flushed + kReportEvery; n < flushed + 2 * kReportEvery; ++n) store.Save(HeavyRecord(n));
        const std::string line = std::to_string(flushed + kReportEvery) + "\n";
        if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
      }
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(report[1]);

  // Reports come whole (a pipe write this short is atomic) but may arrive
  // several at a time.
  int flushed = 0;
  std::string pending;
  while (flushed < kKillAfter) {
    pollfd wait{report[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 30'000), 1) << "no report from the writer after " << flushed;
    char buffer[256];
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0) << "the writer ended after " << flushed;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      flushed = std::stoi(pending.substr(0, end));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(report[0]);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer finished before it was killed";

  EXPECT_EQ(RawDb(path).Text("PRAGMA integrity_check"), "ok");
  CallStore store(path);
  std::map<int, std::string> found;
  for (const CallRecord& r : store.Last(kRecords)) {
    const int n = std::stoi(r.key.substr(r.key.find("call") + 4));
    found[n] = Describe(r);
  }
  for (int n = 0; n < flushed; ++n) EXPECT_TRUE(found.count(n)) << "record " << n << " of " << flushed << " lost";
  for (const auto& [n, text] : found) EXPECT_EQ(text, Describe(HeavyRecord(n)));
}

}  // namespace
}  // namespace history
