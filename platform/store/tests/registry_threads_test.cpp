/*
 * Checks that the registry store keeps every value when several threads write at once. A value
 * written beforehand is saved and the store reset, so the threads race on the first load of the
 * file and then on each save. Each thread writes and reads back values in its own key. After a
 * second reset, a single reader checks that every value, including the earlier one, is in the
 * file.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/classlib/registry.h"
#include "platform/store/registry_store.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

namespace {

// Threads that start together race on the first load and then on every save;
// afterwards the file must hold exactly what each of them wrote.
TEST(RegistryThreads, ConcurrentWritersAllLandInTheFile) {
  TTestHome home;
  TScriptedUIScope ui;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Shared", true));
    reg.WriteString("Before", "kept");
  }
  // Empties the memory copy so the threads' first access loads the file concurrently.
  platform::ResetRegistryStoreForTests();

  constexpr int kThreads = 4;
  constexpr int kValues = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TRegistry reg;
      const AnsiString key = "\\SOFTWARE\\Shared\\T" + IntToStr(t);
      // A thread that fails just stops; its missing values then fail the final checks.
      if (!reg.OpenKey(key, true)) return;
      for (int i = 0; i < kValues; ++i) {
        // Values are t * 1000 + i, e.g. thread 2's V5 is 2005, so no two threads write the same
        // number.
        reg.WriteInteger("V" + IntToStr(i), t * 1000 + i);
        if (reg.ReadInteger("V" + IntToStr(i)) != t * 1000 + i) return;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Reads from the file alone, not from any copy the threads left in memory.
  platform::ResetRegistryStoreForTests();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Shared"));
  EXPECT_EQ(reg.ReadString("Before"), "kept");
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Shared\\T" + IntToStr(t)));
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(reg.ReadInteger("V" + IntToStr(i)), t * 1000 + i);
  }
  EXPECT_EQ(ui->BoxCount(), 0u);
}

}  // namespace
