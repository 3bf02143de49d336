// The pieces every face shares: watching a string list without silencing
// its other observers, holding a close back while form code runs, and a
// nesting count that an exception cannot leave behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/classlib/close_deferral.h"
#include "platform/classlib/depth_count.h"
#include "platform/classlib/strings_observer.h"

namespace {

// Builds a chain in which a is set directly, b wraps a and c wraps b, so each change runs the
// oldest handler first. Ending c hands the slot back to b's chain, which gives "ab" for the second
// change, and ending b leaves only a for the Clear.
TEST(StringsObserver, CallsTheEarlierObserverFirstAndHandsTheSlotBack) {
  TStringList lines;
  std::string heard;
  lines.OnChange = [&] { heard += "a"; };
  {
    TStringsObserver b(lines, [&] { heard += "b"; });
    {
      TStringsObserver c(lines, [&] { heard += "c"; });
      lines.Add("1");
      EXPECT_EQ(heard, "abc");
    }
    lines.Add("2");
    EXPECT_EQ(heard, "abcab");
  }
  lines.Clear();
  EXPECT_EQ(heard, "abcaba");
}

// With no earlier handler only the new one runs. Ending it puts back the empty slot, so the later
// Add is not heard and the count stays 1.
TEST(StringsObserver, WorksOnAListNobodyWatched) {
  TStringList lines;
  int changes = 0;
  {
    TStringsObserver o(lines, [&] { ++changes; });
    lines.Add("1");
  }
  EXPECT_FALSE(lines.OnChange);
  lines.Add("2");
  EXPECT_EQ(changes, 1);
}

// Request returns true and leaves nothing pending when no code is running. While code runs, a
// request only marks a close as pending, and TakeDue reports it exactly once after the running
// ends.
TEST(CloseDeferral, WaitsForRunningCodeThenFallsDueOnce) {
  bool running = false;
  TCloseDeferral closing([&] { return running; });
  EXPECT_FALSE(closing.TakeDue()) << "nothing was asked";
  EXPECT_TRUE(closing.Request());
  EXPECT_FALSE(closing.Pending());

  running = true;
  EXPECT_FALSE(closing.Request());
  EXPECT_FALSE(closing.Request()) << "asking again while it runs changes nothing";
  EXPECT_TRUE(closing.Pending());
  EXPECT_FALSE(closing.TakeDue()) << "the code is still running";
  running = false;
  EXPECT_TRUE(closing.TakeDue());
  EXPECT_FALSE(closing.TakeDue()) << "due once only";
  EXPECT_FALSE(closing.Forced());
}

// A later unforced request does not clear the forced flag.
TEST(CloseDeferral, AForcedRequestStaysForced) {
  bool running = true;
  TCloseDeferral closing([&] { return running; });
  EXPECT_FALSE(closing.Request(true));
  EXPECT_FALSE(closing.Request(false));
  running = false;
  EXPECT_TRUE(closing.TakeDue());
  EXPECT_TRUE(closing.Forced());
}

// Both Enter guards unwind as the exception leaves, which brings the depth back to zero.
TEST(DepthCount, NestsAndComesBackDownWhenAnExceptionLeaves) {
  TDepthCount count;
  try {
    TDepthCount::Enter outer(count);
    TDepthCount::Enter inner(count);
    EXPECT_EQ(count.Depth(), 2);
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count.Depth(), 0);
}

}  // namespace
