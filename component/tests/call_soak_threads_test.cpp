// Many calls through one open component leave no call handle, registration
// or kernel handle behind, and show no box, up to and including closing.
#include <gtest/gtest.h>

#include <optional>

#include "component/tests/call_soak.h"
#include "platform/ui/ui_scripted.h"

TEST(CallSoak, CallsLeaveNothingBehind) {
  TScriptedUIScope ui;
  std::optional<soak::CallSoak> held(std::in_place);
  soak::CallSoak& soak = *held;
  ASSERT_TRUE(soak.Opened());
  // One pair first: the platform makes some objects once, on first use.
  ASSERT_TRUE(soak.Incoming());
  ASSERT_TRUE(soak.Outgoing());
  const soak::Counts before = soak::Now();
  const int calls = soak::CallsFromEnv(25);
  for (int i = 0; i < calls; ++i) {
    ASSERT_TRUE(soak.Incoming()) << "incoming call " << i;
    ASSERT_TRUE(soak.Outgoing()) << "outgoing call " << i;
  }
  const soak::Counts after = soak::Now();
  EXPECT_EQ(after.callHandles, 0u);
  EXPECT_EQ(after.registrations, before.registrations);
  EXPECT_EQ(after.kernelHandles, before.kernelHandles);
  held.reset();
  EXPECT_EQ(ui->BoxCount(), 0u) << ui->Boxes()[0].text.c_str();
}
