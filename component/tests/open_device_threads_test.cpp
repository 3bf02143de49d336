// Opening a line on the simulated service: the open loop, the threads it
// starts, and what each failure reports and leaves behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "component/mkFormTAPIDevList.h"
#include "component/mkTAPI.h"
#include "platform/os/kernel.h"
#include "platform/testing/pump.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"
#include "telephony/tests/sim_fixture.h"

namespace {

using telephony::sim::Control;
using telephony::sim::Op;

struct Reported {
  std::string text;
  int section = -1;
  int function = -1;
};

class OpenDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test writes to a log named after itself, so a test's trace never holds lines from
    // another test.
    log_ = testing::TempDir() + "open_device_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    // A log left over from an earlier run is deleted, so that Trace() and Trace().back() see only
    // what this test's component wrote.
    std::remove(log_.c_str());
    Install(teltest::ManualConfig());
  }
  // Resetting the simulated service after each test stops registrations, lines and calls from
  // carrying over into the next test.
  void TearDown() override { Control::Reset(); }

  void Install(const telephony::sim::Config& config) {
    Control::Install(config);
    ASSERT_TRUE(Control::WaitIdle());
  }

  // A component that reports its errors here and traces into the test's log.
  std::unique_ptr<TmkTAPI> Component() {
    // The component is built with no owner; the unique_ptr alone decides when it is destroyed, and
    // so when the device is closed.
    auto tapi = std::make_unique<TmkTAPI>(nullptr);
    tapi->SetDebugLogFile(log_.c_str());
    // Every OnTapiError call is stored, so a test can check the count as well as the text, the
    // section and the function of each report.
    tapi->OnTapiError = TTapiErrorEvent::FromCallable([this](AnsiString text, int section, int function) {
      reported.push_back({text.c_str(), section, function});
    });
    return tapi;
  }

  std::vector<std::string> Trace() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    // Each line is cut at its last " - ", so the rest of the line is left out of the comparisons.
    // A line without " - " gives npos from rfind, and substr(0, npos) keeps the whole line.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.rfind(" - ")));
    return lines;
  }
  // Lines are returned in log order and matched by plain substring, so counting them counts how
  // often the component traced that step.
  std::vector<std::string> TraceContaining(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& line : Trace())
      if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
  }

  // While this scope lives, message boxes are recorded rather than shown; BoxCount() of 0 means no
  // thread reported trouble in a box.
  TScriptedUIScope ui;
  std::vector<Reported> reported;
  std::string log_;
};

}  // namespace

TEST_F(OpenDevice, AVoiceModemOpensInOneGoAndItsThreadReportsCalls) {
  auto tapi = Component();
  unsigned long device = teltest::kVoiceModem;
  ASSERT_TRUE(tapi->OpenDevice(device, false, false));
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(tapi->OpenDeviceID(), 0ul);
  EXPECT_NE(tapi->Line1(), 0u);
  EXPECT_EQ(tapi->LineApp2(), 0u);
  EXPECT_EQ(tapi->TAPIVersionString(), "2.2");
  const auto snapshot = telephony::Snapshot();
  ASSERT_EQ(snapshot.lines.size(), 1u);
  EXPECT_EQ(snapshot.lines[0].privileges, 6u);
  EXPECT_EQ(snapshot.lines[0].mediaModes, 4u);
  // One "top of loop" line means the first lineOpen attempt succeeded and no retry happened.
  EXPECT_EQ(TraceContaining("top of infamous lineOpen loop").size(), 1u);
  EXPECT_EQ(TraceContaining("lineSetStatusMessages returned: 0").size(), 1u);
  EXPECT_EQ(Trace().back(), "END of [TmkTAPI::OpenDevice] returning: 1");

  // Thread 1 hands the line's messages over; ringing was asked for.
  int rings = 0;
  tapi->OnCallRingEvent = TCallRingEvent::FromCallable([&](int count, HCALL&) { rings = count; });
  ASSERT_NO_THROW(Control::Ring(teltest::kVoiceModem, "Ann", "5551234"));
  ASSERT_TRUE(Control::WaitIdle());
  // The ring reaches the handler only through the main thread's queue, so the test pumps that
  // queue instead of checking rings at once.
  EXPECT_TRUE(PumpMainQueueUntil([&] { return rings == 1; }));

  // Opening again while open closes first instead of hanging on thread 1.
  ASSERT_TRUE(tapi->OpenDevice(device, false, false));
  // Reopening leaves one registration, not two, so the old one was closed before the new open.
  EXPECT_EQ(telephony::Snapshot().registrations.size(), 1u);
  tapi.reset();
  // Destroying the component ends its registration with the service.
  EXPECT_TRUE(telephony::Snapshot().registrations.empty());
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(OpenDevice, ALegacyModemOpensAsDataOwnerAndVoiceMonitor) {
  auto tapi = Component();
  unsigned long device = teltest::kLegacyModem;
  ASSERT_TRUE(tapi->OpenDevice(device, false, false));
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(tapi->Privileges(), 2);
  EXPECT_EQ(tapi->MediaModes(), 4);
  EXPECT_NE(tapi->LineApp2(), 0u);
  EXPECT_NE(tapi->Line2(), 0u);

  // Three loop tops with iMediaRetries 0, 1 and 2: the first lineOpen is refused for its media
  // mode, and the loop retries twice more.
  const auto tops = TraceContaining("top of infamous lineOpen loop");
  ASSERT_EQ(tops.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(tops[i], "In [TmkTAPI::OpenDevice] top of infamous lineOpen loop iteration #: " + std::to_string(i + 1) +
                           " iMediaRetries: " + std::to_string(i));
  const auto opens = TraceContaining("lineOpen returned: ");
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_NE(opens[0].find(" Privileges: 6 Media Modes: 4"), std::string::npos) << opens[0];
  EXPECT_NE(opens[0].find("lineOpen returned: " + std::to_string(static_cast<LONG>(LINEERR_INVALMEDIAMODE))),
            std::string::npos);
  // The second attempt succeeds, and the third opens a second line. Their privileges and modes are
  // checked against the snapshot below by matching each line's app to LineApp2.
  EXPECT_NE(opens[1].find("lineOpen returned: 0 "), std::string::npos) << opens[1];
  EXPECT_NE(opens[1].find(" Privileges: 4 Media Modes: 16"), std::string::npos) << opens[1];
  EXPECT_NE(opens[2].find(" Privileges: 2 Media Modes: 4"), std::string::npos) << opens[2];
  // The second registration gets its own message thread, which the hang-up below depends on.
  EXPECT_EQ(TraceContaining("created TAPI msg thread #2.").size(), 1u);

  const auto snapshot = telephony::Snapshot();
  ASSERT_EQ(snapshot.registrations.size(), 2u);
  ASSERT_EQ(snapshot.lines.size(), 2u);
  for (const auto& line : snapshot.lines) {
    if (line.app == tapi->LineApp2()) {
      EXPECT_EQ(line.privileges, static_cast<DWORD>(LINECALLPRIVILEGE_OWNER));
      EXPECT_EQ(line.mediaModes, LINEMEDIAMODE_DATAMODEM);
    } else {
      EXPECT_EQ(line.privileges, static_cast<DWORD>(LINECALLPRIVILEGE_MONITOR));
    }
  }

  // A call seen by both registrations: thread 1 reports it and the dispatch
  // releases the monitor's handle, thread 2 releases the owner's.
  bool disconnected = false;
  tapi->OnCallDisconnectedEvent = TCallDisconnectedEvent::FromCallable([&](HCALL) { disconnected = true; });
  ASSERT_NO_THROW(Control::Ring(teltest::kLegacyModem, "", "5550999"));
  ASSERT_TRUE(Control::WaitIdle());
  ASSERT_NO_THROW(Control::HangUp(teltest::kLegacyModem));
  ASSERT_TRUE(Control::WaitIdle());
  // Moving the simulated time on lets the hang-up's idle state reach the dispatch before the main
  // queue is pumped.
  teltest::Elapse(50);
  // Pumping goes on until the disconnect event has fired and both call handles are released, so
  // the snapshot has no calls.
  EXPECT_TRUE(PumpMainQueueUntil([&] { return disconnected && telephony::Snapshot().calls.empty(); }));
  tapi.reset();
  EXPECT_TRUE(telephony::Snapshot().registrations.empty());
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(OpenDevice, FailuresReportTheirTextAndSectionAndLeaveNothingRunning) {
  using Setup = std::function<void(telephony::sim::Config&, TmkTAPI&)>;
  struct Case {
    const char* what;
    Setup setup;
    unsigned long device;
    std::string text;
    int section;
    // Zero means no refusal. A non-zero code is forced on lineOpen of device 0 only after the
    // service is installed.
    LONG refusal = 0;  // of lineOpen, forced on the running service
  };
  // Sections run from 0 to 4 in the order the open reaches each check: version, device count,
  // negotiation and capabilities, lineOpen, status messages. Function is always 1.
  const Case cases[] = {
      {"old service", [](auto& c, auto&) { c.serviceVersion = 0x00010004; }, 0,
       "Invalid TAPI version, your modem MUST support TAPI version 2.0 or higher to use TAPI. Your current TAPI "
       "version is: 1.4 (65540)",
       0},
      {"no devices", [](auto& c, auto&) { c.devices.clear(); }, 0, "No TAPI devices detected", 1},
      {"no such device", [](auto&, auto&) {}, 7, "lineNegotiateAPIVersion failed", 2},
      {"no capability record", [](auto& c, auto&) { c.devices[0].info.stringFormat = STRINGFORMAT_UNICODE; }, 0,
       "The capabilities of TAPI device 0 could not be read", 2},
      {"first missing mode in table order",
       [](auto& c, auto& t) {
         // The device offers only the data modem, while the component asks for two voice modes.
         // Both are missing, yet only AUTOMATEDVOICE is named, so the component checks the modes
         // in a fixed order and stops at the first one missing.
         c.devices[0].info.mediaModes = LINEMEDIAMODE_DATAMODEM;
         t.SetMediaModes(LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE);
       },
       0, "TAPI Device does NOT support: AUTOMATEDVOICE MODE", 2},
      {"not retryable", [](auto&, auto&) {}, 0, "lineOpen failed with iMediaRetries: 0 with code: LINEERR_ALLOCATED", 3,
       LINEERR_ALLOCATED},
      {"retryable but data modem already asked for",
       [](auto&, auto& t) { t.SetMediaModes(LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM); }, 1,
       "lineOpen failed with iMediaRetries: 0 with code: LINEERR_INVALMEDIAMODE", 3},
      {"status messages refused", [](auto& c, auto&) { c.devices[0].info.addressStates = 0; }, 0,
       "lineSetStatusMessages failed", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reported.clear();
    telephony::sim::Config config = teltest::ManualConfig();
    auto tapi = Component();
    // Setup changes the config before Install applies it, and may also set the component's own
    // media modes.
    c.setup(config, *tapi);
    Install(config);
    if (c.refusal) Control::SetRefusal(0, Op::Open, c.refusal);
    unsigned long device = c.device;
    EXPECT_FALSE(tapi->OpenDevice(device, false, false));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, c.text);
    EXPECT_EQ(reported[0].section, c.section);
    EXPECT_EQ(reported[0].function, 1);
    // After any failure the open device ID goes back to all ones.
    EXPECT_EQ(tapi->OpenDeviceID(), 0xFFFFFFFFul);
    EXPECT_EQ(Trace().back(), "END of [TmkTAPI::OpenDevice] returning: 0");
    // Only a media-mode failure keeps its registration, until the close.
    if (c.section != 2 || c.device == 7) {
      // Apart from the failed negotiation on device 7, section 2 failures keep their registration.
      // Every other failure must have released it already.
      EXPECT_TRUE(telephony::Snapshot().registrations.empty());
    }
    // Destroying the component must release whatever the failure kept and leave no line open.
    tapi.reset();
    EXPECT_TRUE(telephony::Snapshot().registrations.empty());
    EXPECT_TRUE(telephony::Snapshot().lines.empty());
    // A thread left waiting on an ended registration would say so in a box.
    EXPECT_EQ(ui->BoxCount(), 0u);
  }
}

TEST_F(OpenDevice, AfterAFailureTheNextOpenStartsClean) {
  auto tapi = Component();
  tapi->SetMediaModes(LINEMEDIAMODE_UNKNOWN);
  unsigned long device = 0;
  // Passing true for the last argument makes the failure silent: nothing is reported, but the
  // registration stays.
  EXPECT_FALSE(tapi->OpenDevice(device, false, true));
  EXPECT_TRUE(reported.empty()) << "silent";
  EXPECT_EQ(telephony::Snapshot().registrations.size(), 1u) << "a media-mode failure keeps its registration";
  tapi->SetMediaModes(LINEMEDIAMODE_INTERACTIVEVOICE);
  // The next open succeeds with the same count of one registration, so the registration kept from
  // the failure is not added to.
  EXPECT_TRUE(tapi->OpenDevice(device, false, false));
  EXPECT_EQ(telephony::Snapshot().registrations.size(), 1u);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(OpenDevice, ACancelledDialogEndsInAFailedNegotiation) {
  auto tapi = Component();
  // Cancelling the device list sets the device to all ones, so the open fails at negotiation in
  // section 2 and keeps no registration.
  ui->QueueDialog([](TCustomForm& form) { form.ClickButton(*dynamic_cast<TfrmTAPIDevList&>(form).bbtnCancel); });
  unsigned long device = 0;
  EXPECT_FALSE(tapi->OpenDevice(device, true, false));
  EXPECT_EQ(device, 0xFFFFFFFFul);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].text, "lineNegotiateAPIVersion failed");
  EXPECT_EQ(reported[0].section, 2);
  EXPECT_TRUE(telephony::Snapshot().registrations.empty());
}
