// The main window's status area and call history against the simulated
// line on a manual clock: what the operator reads there as a line is
// opened, a call comes in, is answered and ends.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <string>

#include "app/FormTAPIMain.h"
#include "app/qt/call_history_window.h"
#include "app/qt/form_window.h"
#include "app/qt/status_area.h"
#include "app/tests/qt_test_support.h"
#include "component/mkFormTAPIDevList.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/sim_control.h"

namespace {

using qttest::App;
using telephony::sim::Control;

// Runs the main window over the simulated line on a manual clock with no control socket, so line
// time moves only when a test calls Elapse. `form_` is a plain pointer into the form that
// `window_` owns and stays valid until TearDown.
class StatusAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    qtview::MainLoop::Install();
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.manualClock = true;
    config.controlSocket = false;
    Control::Install(config);
    // Waiting for idle lets the simulated line settle before the form that uses it is created.
    Control::WaitIdle();
    auto form = std::make_unique<TForm1>(nullptr);
    form_ = form.get();
    window_ = std::make_unique<qtview::FormWindow>(std::move(form));
    window_->show();
  }
  void TearDown() override {
    // The window, and its form, go before Control::Reset, so the form is gone before the line is
    // reset; the main loop is removed last.
    window_.reset();
    Control::Reset();
    qtview::MainLoop::Remove();
  }

  void Press(const char* button) {
    auto* b = window_->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  std::string Text(const char* label) {
    auto* l = window_->findChild<QLabel*>(label);
    EXPECT_NE(l, nullptr) << label;
    return l ? l->text().toStdString() : "";
  }
  // Advances the manual clock by `ms` and then waits until the simulator has handled everything
  // that came due.
  static void Elapse(double ms) {
    Control::Advance(ms);
    ASSERT_TRUE(Control::WaitIdle());
  }
  // Serves Qt, and with it the line's events and the area's timer, until
  // `done` holds; bounded.
  ::testing::AssertionResult Until(const std::function<bool()>& done, const char* what) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > 5000) {
        return ::testing::AssertionFailure()
               << "never: " << what << "; the area shows: " << Text("statusLine") << " / " << Text("statusCall")
               << " / " << Text("statusFarEnd") << " / " << Text("statusTime") << " / " << Text("statusInLevel");
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ::testing::AssertionSuccess();
  }

  TTestHome home_;
  TScriptedUIScope ui_;
  TForm1* form_ = nullptr;
  std::unique_ptr<qtview::FormWindow> window_;
};

TEST_F(StatusAreaTest, FollowsTheLineAndTheCallAndTheHistoryListsTheCall) {
  EXPECT_EQ(Text("statusLine"), "Line: closed");
  EXPECT_EQ(Text("statusCall"), "Call: none");

  // Answers the device list dialog that Open shows by choosing the first device and pressing OK.
  ui_->QueueDialog([](TCustomForm& dialog) {
    auto& list = static_cast<TfrmTAPIDevList&>(dialog);
    list.lbTAPIDevList->ItemIndex = 0;
    list.ModalResult = mrOk;
  });
  Press("bbtnOpenTAPI");
  // Only the prefix is checked; the text after the opening bracket comes from the simulated
  // device.
  ASSERT_TRUE(Until([&] { return Text("statusLine").rfind("Line: open, device 0 (", 0) == 0; }, "the line open"));

  Control::Ring(0, "Ann", "5551234");
  ASSERT_TRUE(Control::WaitIdle());
  // The ring comes due only when the manual clock moves, so the clock is advanced before waiting
  // on the labels.
  Elapse(1500);
  ASSERT_TRUE(Until([&] { return Text("statusCall") == "Call: incoming, ringing"; }, "ringing"));
  ASSERT_TRUE(Until([&] { return Text("statusFarEnd") == "Far end: Ann <5551234>"; }, "the caller"));
  // The time stays "-" until the call is connected.
  EXPECT_EQ(Text("statusTime"), "Time: -");

  Press("bbtnAnswerTAPI");
  Elapse(200);
  ASSERT_TRUE(Until([&] { return Text("statusCall") == "Call: incoming, connected"; }, "connected"));
  // Just after connecting, the elapsed time starts with "0:0".
  EXPECT_EQ(Text("statusTime").rfind("Time: 0:0", 0), 0u) << Text("statusTime");
  auto* quality = window_->findChild<QLabel*>("statusQuality");
  ASSERT_NE(quality, nullptr);
  EXPECT_TRUE(quality->isHidden()) << "a simulated line measures no quality";
  // The far end's greeting reaches the in-level bar as its clock runs.
  auto* inBar = window_->findChild<QProgressBar*>("statusInBar");
  ASSERT_NE(inBar, nullptr);
  ASSERT_TRUE(Until(
      [&] {
        // The clock is advanced inside the predicate because the far end's audio level changes
        // only as the manual clock runs.
        Elapse(20);
        return inBar->isEnabled() && inBar->value() > 0;
      },
      "the far end's level"));

  Control::HangUp(0);
  Elapse(50);
  ASSERT_TRUE(Until([&] { return Text("statusCall").rfind("Call: incoming, ended", 0) == 0; }, "the end"));
  // The in-level bar is disabled once the call has ended.
  ASSERT_TRUE(Until([&] { return !inBar->isEnabled(); }, "no level once the call is over"));

  ASSERT_NE(form_->CallHistory(), nullptr);
  // Flushing puts the finished call into the store before the history window reads it.
  form_->CallHistory()->Flush();
  Press("btnCallHistory");
  qtview::CallHistoryWindow* history = window_->Status()->HistoryWindow();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  EXPECT_FALSE(history->isModal());
  QTableWidget* table = history->Table();
  ASSERT_GE(table->rowCount(), 1);
  // Column 1 holds the direction, column 2 the far end, and column 4 is not "-" because the call
  // was connected.
  EXPECT_EQ(table->item(0, 1)->text(), "in");
  EXPECT_EQ(table->item(0, 2)->text(), "Ann <5551234>");
  EXPECT_NE(table->item(0, 4)->text(), "-") << "it was connected";
}

TEST_F(StatusAreaTest, WithoutAStoreTheHistorySaysSoAndTheLogButtonsReachTheWindow) {
  // A history window given no store shows the note and an empty table.
  qtview::CallHistoryWindow noStore(nullptr, window_.get());
  EXPECT_EQ(noStore.findChild<QLabel*>("callHistoryNote")->text(), "Call history unavailable");
  EXPECT_EQ(noStore.Table()->rowCount(), 0);

  form_->memoTAPI->Lines.Add("a line");
  Press("btnClearLog");
  EXPECT_EQ(form_->memoTAPI->Lines.Count(), 0);

  auto* stamps = window_->findChild<QCheckBox*>("chkTimestamps");
  ASSERT_NE(stamps, nullptr);
  EXPECT_FALSE(stamps->isChecked()) << "off unless asked for";
  // Each click flips the form's LogTimestamps setting, which starts off.
  stamps->click();
  EXPECT_TRUE(form_->LogTimestamps());
  stamps->click();
  EXPECT_FALSE(form_->LogTimestamps());
}

}  // namespace
