// One bench per folder: a second claim on the same TELMORA_HOME is refused
// and names the bench that holds it; an unsafe folder is never claimed.
#include "platform/store/bench_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/testing/test_home.h"

namespace {

std::string Refusal() {
  try {
    platform::BenchLock second;
  } catch (const platform::Error& refused) {
    return refused.what();
  }
  return "";
}

TEST(BenchLock, ASecondBenchOnTheSameFolderIsRefusedNamingTheFirst) {
  TTestHome home;
  std::optional<platform::BenchLock> first;
  ASSERT_NO_THROW(first.emplace());
  const std::string refusal = Refusal();
  EXPECT_NE(refusal.find("Another bench (pid " + std::to_string(::getpid()) + ") already runs on " + home.Dir()),
            std::string::npos)
      << refusal;

  // The claim ends with its holder, however that ends.
  first.reset();
  EXPECT_EQ(Refusal(), "");
}

TEST(BenchLock, AFolderOthersCanWriteIsNotClaimed) {
  TTestHome home;
  ASSERT_EQ(::chmod(home.Dir().c_str(), 0777), 0);
  const std::string refusal = Refusal();
  EXPECT_NE(refusal.find("The bench does not keep its files in " + home.Dir() + ": other users can write into it"),
            std::string::npos)
      << refusal;
}

}  // namespace
