/*
 * Checks CallStore under concurrent callers. Two threads each save 150 records under their own key
 * prefix. Meanwhile a third thread lists the last 50 until both savers finish, counting any
 * listing with a repeated key or a start later than the one before it. After Flush the store must
 * hold all 300 keys, and a freshly opened store must hold the same set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/history/call_store.h"
#include "app/history/tests/call_test_support.h"

namespace history {
namespace {

using testing::FullRecord;
using testing::TestFolder;

// Two threads save while a third lists; every listing is in order without
// a call twice, and after Flush every call is there, also after a reopen.
TEST(CallStoreThreads, SavesFromTwoThreadsBesideAReaderAllLand) {
  TestFolder folder;
  const std::string path = folder.Path("calls.sqlite");
  constexpr int kEach = 150;
  std::set<std::string> keys;
  {
    CallStore store(path);
    // Counts the savers still running; the reader stops once it reaches zero.
    std::atomic<int> saving{2};
    auto saver = [&](const std::string& prefix) {
      for (int n = 0; n < kEach; ++n) {
        CallRecord r = FullRecord(n);
        r.key = prefix + std::to_string(n);
        store.Save(std::move(r));
      }
      --saving;
    };
    int badListings = 0;
    int listings = 0;
    std::thread reader([&] {
      while (saving > 0) {
        const std::vector<CallRecord> last = store.Last(50);
        ++listings;
        std::set<std::string> seen;
        for (std::size_t i = 0; i < last.size(); ++i) {
          // Records a-n and b-n share a start, so only a strictly later start counts as out of
          // order.
          if (!seen.insert(last[i].key).second || (i > 0 && last[i - 1].startedAt < last[i].startedAt)) {
            ++badListings;
            break;
          }
        }
      }
    });
    std::thread a(saver, "a");
    std::thread b(saver, "b");
    a.join();
    b.join();
    reader.join();
    EXPECT_EQ(badListings, 0) << "of " << listings;

    store.Flush();
    EXPECT_EQ(store.LastError(), "");
    for (const CallRecord& r : store.Last(1000)) keys.insert(r.key);
    // 150 from each prefix gives 300 distinct keys.
    EXPECT_EQ(keys.size(), 2u * kEach);
  }
  std::set<std::string> reopened;
  for (const CallRecord& r : CallStore(path).Last(1000)) reopened.insert(r.key);
  EXPECT_EQ(reopened, keys);
}

}  // namespace
}  // namespace history
