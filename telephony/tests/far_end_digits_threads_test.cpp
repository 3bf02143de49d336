// The voice menu round trip on the real clock: the provider's worker paces
// both ears while the test's thread sends digits, presses keys for the far
// end and reads what the far end heard.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "telephony/sim/config.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/tests/far_end_reports.h"

using namespace telephony;
using namespace std::chrono_literals;
using teltest::Reports;

namespace {

TEST(FarEndDigitsThreads, AScriptGathersWhatTheMenuSendsBackWhileOthersLook) {
  sim::Config config = sim::DefaultConfig();
  config.controlSocket = false;
  config.timeScale = 0.02;  // the whole round trip is some ten seconds of bench time
  sim::SimProvider provider(config);
  Reports reports;
  provider.Start(reports);

  // Someone keeps reading what the far end heard while the worker writes it.
  std::atomic<bool> done{false};
  std::thread looker([&] {
    for (int i = 0; i < 100000 && !done; ++i) {
      (void)provider.Audio()->LastHeard(0);
      std::this_thread::yield();
    }
  });

  OutgoingCall request;
  request.address = "5554444";
  ASSERT_EQ(provider.MakeCall(0, 900, 1, request), 0);
  ASSERT_TRUE(reports.WaitUntil([](const Reports& r) { return r.State() == LINECALLSTATE_CONNECTED; }, 10s));
  // A key pressed at the far end during its own prompt reaches the line too.
  provider.PressDigits(0, "5", 100, 100);
  ASSERT_TRUE(reports.WaitUntil([](const Reports& r) { return r.Digits() == "5+5-"; }, 10s)) << reports.Digits();
  ASSERT_EQ(provider.GenerateDigits(900, "12#", 100), 0);
  ASSERT_TRUE(reports.WaitUntil([](const Reports& r) { return r.State() == LINECALLSTATE_IDLE; }, 10s));
  EXPECT_EQ(reports.Digits(), "5+5-1+1-2+2-");
  EXPECT_EQ(reports.Generated(), std::vector<DWORD>{LINEGENERATETERM_DONE});
  done = true;
  looker.join();
  provider.Stop();
}

}  // namespace
