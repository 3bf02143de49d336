/*
 * Checks TerminationSignals: each SIGINT or SIGTERM raised while one exists brings exactly one
 * call of its callback, which the test awaits on a future, and Received() then reports that
 * signal. The earlier SIGINT handler comes back on destruction, and a second SIGINT kills the
 * process.
 */
#include "platform/os/termination_signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

namespace {

using platform::TerminationSignals;

TEST(TerminationSignals, EachSignalBecomesOneCallOnTheWatchingThread) {
  for (const int sent : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sent);
    std::promise<int> heard;
    std::future<int> call = heard.get_future();
    int calls = 0;
    {
      TerminationSignals signals([&](int signal) {
        // Only the first call sets the promise, since a second set_value throws; calls still
        // counts every call for the check after the scope.
        if (++calls == 1) heard.set_value(signal);
      });
      EXPECT_EQ(TerminationSignals::Received(), 0);
      ASSERT_EQ(std::raise(sent), 0);
      ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_EQ(call.get(), sent);
      EXPECT_EQ(TerminationSignals::Received(), sent);
    }
    EXPECT_EQ(calls, 1);
  }
}

TEST(TerminationSignals, ThePreviousHandlersComeBack) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  {
    TerminationSignals signals([](int) {});
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(TerminationSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce) {
  // The threadsafe style runs the child by executing the test binary afresh rather than forking
  // the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationSignals signals([](int) {});
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
