// Calls as the operator makes them: the real window's buttons, pressed in
// the Qt view, against the simulated line on a manual clock. What the
// operator sees is the memo and the boxes, so that is what is checked.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/FormTAPIMain.h"
#include "app/qt/form_window.h"
#include "app/tests/qt_test_support.h"
#include "component/mkFormTAPIDevList.h"
#include "platform/os/kernel.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

namespace {

using qttest::App;
using telephony::sim::Control;

struct Counts {
  std::size_t registrations = 0, callHandles = 0, kernelHandles = 0;
  bool operator==(const Counts&) const = default;
};

Counts Now() {
  Counts c;
  const auto snapshot = telephony::Snapshot();
  c.registrations = snapshot.registrations.size();
  for (const auto& call : snapshot.calls) c.callHandles += call.handles.size();
  c.kernelHandles = platform::LiveHandleCount();
  return c;
}

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << c.registrations << " registrations, " << c.callHandles << " call handles, " << c.kernelHandles
            << " kernel handles";
}

class WindowCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    qtview::MainLoop::Install();
    InstallLine();
  }
  // The two built-in devices, on a clock only the test moves.
  static void InstallLine() {
    telephony::sim::Config config = telephony::sim::DefaultConfig();
    config.manualClock = true;
    config.controlSocket = false;
    Control::Install(config);
    Control::WaitIdle();
  }
  void TearDown() override {
    window_.reset();
    Control::Reset();
    qtview::MainLoop::Remove();
  }

  void ShowWindow() {
    auto form = std::make_unique<TForm1>(nullptr);
    form_ = form.get();
    window_ = std::make_unique<qtview::FormWindow>(std::move(form));
    window_->show();
  }

  void Press(const char* button) {
    auto* b = window_->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // The operator picks this device in the selection dialog.
  void PickDevice(int index) {
    ui_->QueueDialog([index](TCustomForm& dialog) {
      auto& list = static_cast<TfrmTAPIDevList&>(dialog);
      list.lbTAPIDevList->ItemIndex = index;
      list.ModalResult = mrOk;
    });
  }

  // Far-end time passes; what it brings is left for the window to take.
  static void Elapse(double ms) {
    Control::Advance(ms);
    ASSERT_TRUE(Control::WaitIdle());
  }

  std::vector<std::string> Memo() const {
    std::vector<std::string> lines;
    for (int i = 0; i < form_->memoTAPI->Lines.Count(); ++i) lines.push_back(form_->memoTAPI->Lines[i]);
    return lines;
  }

  // Serves Qt (and with it the main thread's queue) until a memo line not
  // yet consumed starts with `start`; consumes the memo up to it. Lines in
  // between are allowed: the line decides what else it reports.
  ::testing::AssertionResult NextLine(const std::string& start) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      const auto lines = Memo();
      for (std::size_t i = seen_; i < lines.size(); ++i) {
        if (lines[i].rfind(start, 0) == 0) {
          seen_ = i + 1;
          return ::testing::AssertionSuccess();
        }
      }
      if (clock.elapsed() > 5000) {
        auto failure = ::testing::AssertionFailure() << "no line starting \"" << start << "\" after line " << seen_;
        for (const auto& l : lines) failure << "\n  " << l;
        return failure;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }

  // Boxes the operator has to read; prompts and dialogs left out.
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ui_->Boxes())
      if (box.kind == TScriptedUI::Box::Kind::Message || box.kind == TScriptedUI::Box::Kind::Information)
        texts.push_back(box.text);
    return texts;
  }

  TTestHome home_;
  TScriptedUIScope ui_;
  TForm1* form_ = nullptr;
  std::unique_ptr<qtview::FormWindow> window_;
  std::size_t seen_ = 0;
};

const std::string kEvent = "TAPI Detected an event: [";

TEST_F(WindowCalls, IncomingAnsweredAndHungUpThenOutgoingPlacedAndDropped) {
  ShowWindow();
  PickDevice(0);
  Press("bbtnOpenTAPI");
  EXPECT_EQ(form_->mkTAPI->Privileges(), 6);
  // Opening says only which line it opened.
  ASSERT_EQ(Memo().size(), 1u);
  ASSERT_TRUE(NextLine("Line opened: device 0 ("));

  // No call yet: the answer goes to handle 0 and the line says no.
  Press("bbtnAnswerTAPI");
  ASSERT_TRUE(NextLine("FAILED TO ANSWER Call for hCall Handle: 0"));

  Control::Ring(0, "Ann", "5551234");
  ASSERT_TRUE(Control::WaitIdle());
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_OFFERING] Param1: [LINEOFFERINGMODE_ACTIVE]"));
  ASSERT_TRUE(NextLine("Detected RING event via TAPI, RINGS: 1"));
  ASSERT_TRUE(NextLine(kEvent + "LINEDEVSTATE_RINGING]"));
  Elapse(1500);
  ASSERT_TRUE(NextLine("TAPI Detected CallerID event: Name: Ann Phone: 5551234 Call Type: 0"));
  ASSERT_TRUE(NextLine(kEvent + "LINECALLINFOSTATE_CALLERID] Param1: [32768] Param2: [0] dwCallerIDFlags: [12]"));
  Elapse(4500);
  ASSERT_TRUE(NextLine("Detected RING event via TAPI, RINGS: 2"));
  const HCALL incoming = form_->CurrentCall();
  ASSERT_NE(incoming, 0u);

  Press("bbtnAnswerTAPI");
  ASSERT_TRUE(NextLine("Call Answered for hCall Handle: " + std::to_string(static_cast<int32_t>(incoming))));
  Elapse(200);
  ASSERT_TRUE(NextLine(kEvent + "LINE_REPLY]"));
  ASSERT_TRUE(NextLine("TAPI component called CallConnected Event."));
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_CONNECTED] Param1: [LINECONNECTEDMODE_ACTIVE]"));

  Control::HangUp(0);
  Elapse(50);
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_DISCONNECTED] Param1: [LINEDISCONNECTMODE_NORMAL]"));
  ASSERT_TRUE(NextLine("TAPI component called CallDisconnected Event."));
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_IDLE]"));
  EXPECT_EQ(Now().callHandles, 0u);

  ui_->QueuePromptAnswer(AnsiString("5551234"));
  Press("bbtnCall");
  Elapse(50);
  ASSERT_TRUE(NextLine(kEvent + "LINE_REPLY]"));
  Elapse(300);
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_DIALING]"));
  Elapse(1200);
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_PROCEEDING]"));
  Elapse(500);
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_RINGBACK]"));
  Elapse(8000);
  ASSERT_TRUE(NextLine("TAPI component called CallConnected Event."));
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_CONNECTED]"));
  EXPECT_NE(form_->CurrentCall(), incoming);
  EXPECT_EQ(form_->CallPhoneNumber(), "5551234");

  Press("bbtnHangupTAPI");
  Elapse(100);
  Elapse(50);
  ASSERT_TRUE(NextLine(kEvent + "LINE_REPLY] Param1: ["));
  ASSERT_TRUE(NextLine("TAPI component called CallDisconnected Event."));
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_IDLE]"));
  EXPECT_EQ(Now().callHandles, 0u) << "the dropped call's handle is released";
  EXPECT_TRUE(BoxTexts().empty());
}

// A call the line refuses says why in the log; a placed call that nobody
// answers is given up with Hangup while it rings.
TEST_F(WindowCalls, ARefusedCallSaysWhyAndARingingOneIsAbandoned) {
  ShowWindow();
  PickDevice(0);
  Press("bbtnOpenTAPI");
  ui_->QueuePromptAnswer(AnsiString("sip:alice@127.0.0.1:5080"));
  Press("bbtnCall");
  ASSERT_TRUE(NextLine("Error: TmkTAPI::MakeACall failed: LINEERR_INVALADDRESS"));

  ui_->QueuePromptAnswer(AnsiString("5559999"));
  Press("bbtnCall");
  Elapse(50);
  ASSERT_TRUE(NextLine(kEvent + "LINE_REPLY]"));
  Elapse(300 + 1200 + 500);
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_RINGBACK]"));
  Press("bbtnHangupTAPI");
  Elapse(100);
  Elapse(50);
  ASSERT_TRUE(NextLine("TAPI component called CallDisconnected Event."));
  ASSERT_TRUE(NextLine(kEvent + "LINECALLSTATE_IDLE]"));
  EXPECT_EQ(Now().callHandles, 0u);
  EXPECT_TRUE(BoxTexts().empty());
}

// Every refused open reaches the operator twice over, as a log line and a
// box, once per attempt; then one box gives up with the version.
TEST_F(WindowCalls, RefusedOpensAreLoggedAndShownThenTheWindowGivesUp) {
  const std::string lineOpen =
      "Internal TAPI error in section [3] function [1] msg: lineOpen failed with iMediaRetries: ";
  struct Case {
    LONG code;
    std::string first, second;  // what follows the text above, per attempt
  } cases[] = {
      {LINEERR_ALLOCATED, "0 with code: LINEERR_ALLOCATED", "0 with code: LINEERR_ALLOCATED"},
      {LINEERR_RESOURCEUNAVAIL, "0 with code: LINEERR_RESOURCEUNAVAIL", "0 with code: LINEERR_RESOURCEUNAVAIL"},
      // Retried as a data modem, refused again; the second attempt starts
      // with the data-modem mode the first one left set, so it is not retried.
      {LINEERR_INVALMEDIAMODE, "1 with code: LINEERR_INVALMEDIAMODE", "0 with code: LINEERR_INVALMEDIAMODE"},
      {LINEERR_INCOMPATIBLEAPIVERSION,
       "0 with code: LINEERR_INCOMPATIBLEAPIVERSION [Your current TAPI version is: 2.2 (131074)]",
       "0 with code: LINEERR_INCOMPATIBLEAPIVERSION [Your current TAPI version is: 2.2 (131074)]"},
      {LINEERR_INVALPARAM, "0 with code: ", "0 with code: "},  // a code the open has no name for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    InstallLine();
    ui_->ClearBoxes();
    Control::SetRefusal(0, telephony::sim::Op::Open, c.code);
    const Counts before = Now();
    ShowWindow();
    PickDevice(0);
    PickDevice(0);  // the second open may prompt again
    Press("bbtnOpenTAPI");
    const std::vector<std::string> lines{lineOpen + c.first, lineOpen + c.second};
    EXPECT_EQ(Memo(), lines);
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{lines[0], lines[1], "Error Opening TAPI Device! Detected TAPI Version: 2.2"}));
    window_.reset();
    EXPECT_EQ(Now(), before) << "a failed open leaves nothing behind once the window has gone";
  }
}

// The second attempt may prompt; cancelling leaves it no device to
// negotiate for.
TEST_F(WindowCalls, CancellingTheSecondPromptFailsTheNegotiation) {
  Control::SetRefusal(0, telephony::sim::Op::Open, LINEERR_ALLOCATED);
  ShowWindow();
  PickDevice(0);
  ui_->QueueDialog([](TCustomForm& dialog) { dialog.ModalResult = mrCancel; });
  Press("bbtnOpenTAPI");
  const std::vector<std::string> lines{
      "Internal TAPI error in section [3] function [1] msg: lineOpen failed with iMediaRetries: 0 with code: "
      "LINEERR_ALLOCATED",
      "Internal TAPI error in section [2] function [1] msg: lineNegotiateAPIVersion failed"};
  EXPECT_EQ(Memo(), lines);
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{lines[0], lines[1], "Error Opening TAPI Device! Detected TAPI Version: 2.2"}));
}

TEST_F(WindowCalls, NoLineDeviceAtAll) {
  telephony::sim::Config none;
  none.manualClock = true;
  none.controlSocket = false;
  Control::Install(none);
  ShowWindow();
  Press("bbtnOpenTAPI");
  EXPECT_TRUE(Memo().empty());
  // The device query itself fails, before any open is tried.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Internal Error in [TmkTAPI::GetDeviceCapabilities] msg: No TAPI devices detected."});
}

// Closing the window while a call rings tears the line down with the form:
// the window goes at once, and nothing the open made is left behind.
TEST_F(WindowCalls, ClosingWhileACallRingsLeavesNothingBehind) {
  const auto ringThenClose = [this] {
    ShowWindow();
    PickDevice(0);
    Press("bbtnOpenTAPI");
    Control::Ring(0, "Ann", "5551234");
    ASSERT_TRUE(Control::WaitIdle());
    seen_ = 0;
    ASSERT_TRUE(NextLine("Detected RING event via TAPI, RINGS: 1"));
    Elapse(1500);  // more messages on their way to the window as it closes
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(window_->Form(), nullptr);
    ASSERT_TRUE(Control::WaitIdle());
    Control::HangUp(0);
    Elapse(100);
  };
  // The platform makes some objects once, on first use: the first round
  // only warms up.
  ringThenClose();
  const Counts before = Now();
  ringThenClose();
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(before.registrations, 0u);
  EXPECT_EQ(before.callHandles, 0u);
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
