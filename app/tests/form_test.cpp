/*
 * Tests the main window's lifecycle against the settings store and its visible design. It covers
 * defaults on first start, values read from the settings key at construction and written back on
 * close, and the boxes raised when a stored value or a save fails. It also covers the component
 * built from its stored description, the designed layout, and how button clicks report problems.
 * Each test gets a fresh TTestHome in SetUp. Read and Write use TelmoraSettingsKey under
 * HKEY_CURRENT_USER, so a test can seed settings before constructing a form and inspect them after
 * Close.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/FormTAPIMain.h"
#include "app/registry_access.h"
#include "platform/classlib/streaming.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

namespace {

class FormTest : public ::testing::Test {
 protected:
  // SetUp is also called directly inside a loop test, so it must work when a home already exists;
  // the reset handles that second call.
  void SetUp() override {
    home_.reset();  // the old home restores the environment before a new one is made
    home_ = std::make_unique<TTestHome>();
  }
  // Reads one named value with the given type code; callers use IsNull to tell a missing value
  // from an empty one.
  static Variant Read(const char* name, int type) {
    return ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, name, type);
  }
  // An ASSERT inside a void helper ends only the helper on failure; the calling test carries on.
  static void Write(const char* name, const Variant& v) {
    ASSERT_TRUE(WriteToRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, name, v));
  }
  // Closes the window as a face does: ask, then destroy.
  static void Close(TForm1* form) {
    // Values saved by the close are read back right after Close returns, so the save has finished
    // by the time the form is deleted.
    EXPECT_TRUE(form->CloseQuery());
    delete form;
  }
  std::unique_ptr<TTestHome> home_;
  TScriptedUIScope ui;
};

}  // namespace

// With an empty store, the text fields show 300 and 4, the file and number are empty, no call is
// tracked and no box appears.
TEST_F(FormTest, FirstStartShowsDefaultsQuietly) {
  auto* form = new TForm1(nullptr);
  EXPECT_EQ(form->edtTestWav->Text, "");
  EXPECT_EQ(form->CallPhoneNumber(), "");
  EXPECT_EQ(form->edtMaxRecordTime->Text, "300");
  EXPECT_EQ(form->edtQuietSecs->Text, "4");
  EXPECT_EQ(form->CurrentCall(), 0u);
  EXPECT_EQ(ui->BoxCount(), 0u);
  Close(form);
}

TEST_F(FormTest, SettingsSurviveARestart) {
  Write("WavFile", Variant(AnsiString("/tmp/hello.wav")));
  Write("CallPhoneNumber", Variant(AnsiString("5551234")));
  // -5 and 0 are kept exactly as stored. Neither loading nor saving changes them, as the reads
  // after Close show.
  Write("MaxRecordSecs", Variant(-5));
  Write("RecordQuietSecs", Variant(0));
  auto* form = new TForm1(nullptr);
  EXPECT_EQ(form->edtTestWav->Text, "/tmp/hello.wav");
  EXPECT_EQ(form->CallPhoneNumber(), "5551234");
  EXPECT_EQ(form->edtMaxRecordTime->Text, "-5");
  EXPECT_EQ(form->edtQuietSecs->Text, "0");
  Close(form);
  EXPECT_EQ(Read("MaxRecordSecs", varInteger).ToInt(), -5);
  EXPECT_EQ(Read("RecordQuietSecs", varInteger).ToInt(), 0);
}

// The first close creates the settings key; a folder that cannot take the
// registry file must be reported then as every later failed save is.
TEST_F(FormTest, AFirstCloseThatCannotSaveIsReported) {
  // The form is changed so that the close has something to save.
  auto* form = new TForm1(nullptr);
  form->edtTestWav->Text = "/tmp/lost.wav";
  std::filesystem::create_directory(home_->TempFile());  // the save cannot write its new copy
  Close(form);
  // The save may report more than once, so the count is only a lower bound; every box must carry
  // the same caption and message prefix.
  ASSERT_GE(ui->BoxCount(), 1u);
  for (const auto& box : ui->Boxes()) {
    EXPECT_EQ(box.caption, "Problem Detected");
    EXPECT_EQ(box.text.rfind("Internal Error in [PACKAGE method WriteToRegistry()] msg: ", 0), 0u) << box.text;
  }
  // The failed first save leaves no registry file behind.
  EXPECT_FALSE(std::filesystem::exists(home_->File()));
}

// A text value where an integer is expected gives the default 300 and exactly one Problem Detected
// box.
TEST_F(FormTest, MaxRecordSecsStoredAsTextGivesOneBoxAndTheDefault) {
  Write("MaxRecordSecs", Variant(AnsiString("ten")));
  auto* form = new TForm1(nullptr);
  EXPECT_EQ(form->edtMaxRecordTime->Text, "300");
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].caption, "Problem Detected");
  delete form;
}

// Each text is rejected as a number: "12x" shows that trailing junk counts too. Closing then
// writes the defaults 300 and 4, writes the empty WAV path, and still writes the phone number.
TEST_F(FormTest, ClosingAlwaysWritesAllThreeAndFallsBackTo300) {
  for (const char* text : {"abc", "", "12x"}) {
    SCOPED_TRACE(text);
    SetUp();
    auto* form = new TForm1(nullptr);
    form->edtMaxRecordTime->Text = text;
    form->edtQuietSecs->Text = text;
    Close(form);
    EXPECT_EQ(Read("MaxRecordSecs", varInteger).ToInt(), 300);
    EXPECT_EQ(Read("RecordQuietSecs", varInteger).ToInt(), 4);
    EXPECT_EQ(Read("WavFile", varString).ToString(), "") << "the empty text is written too";
    EXPECT_FALSE(Read("CallPhoneNumber", varString).IsNull());
  }
}

// The form owns the component, which starts with zero privileges and media modes and empty
// strings. Seven event slots asserted here are wired and three are not. Written back, the
// description lists the wired handlers by name, plus both zero properties.
TEST_F(FormTest, HostedComponentComesFromItsDescription) {
  auto* form = new TForm1(nullptr);
  TmkTAPI* tapi = form->mkTAPI;
  EXPECT_EQ(tapi->Owner(), form);
  EXPECT_EQ(tapi->Privileges(), 0);
  EXPECT_EQ(tapi->MediaModes(), 0);
  EXPECT_EQ(tapi->DebugLogFile(), "");
  EXPECT_EQ(tapi->AppTitle(), "");
  EXPECT_TRUE(tapi->OnTapiError.Assigned());
  EXPECT_TRUE(tapi->OnCallerIDEvent.Assigned());
  EXPECT_TRUE(tapi->OnCallConnectedEvent.Assigned());
  EXPECT_TRUE(tapi->OnCallDisconnectedEvent.Assigned());
  EXPECT_TRUE(tapi->OnCallRingEvent.Assigned());
  EXPECT_TRUE(tapi->OnCallInfoEvent.Assigned());
  EXPECT_TRUE(tapi->OnCallHoldEvent.Assigned());
  EXPECT_FALSE(tapi->OnCalledPartyIDEvent.Assigned());
  EXPECT_FALSE(tapi->OnCallLineReplyEvent.Assigned());
  EXPECT_FALSE(tapi->OnCallOfferingEvent.Assigned());
  // Written back, the description is what the designer stored.
  EXPECT_EQ(WriteComponentText(*tapi),
            "object mkTAPI: TmkTAPI\n"
            "  OnTapiError = mkTAPITapiError\n"
            "  OnCallerIDEvent = mkTAPICallerIDEvent\n"
            "  OnCallConnectedEvent = mkTAPICallConnectedEvent\n"
            "  OnCallDisconnectedEvent = mkTAPICallDisconnectedEvent\n"
            "  OnCallRingEvent = mkTAPICallRingEvent\n"
            "  OnCallInfoEvent = mkTAPICallInfoEvent\n"
            "  OnCallDigitEvent = mkTAPICallDigitEvent\n"
            "  OnCallToneEvent = mkTAPICallToneEvent\n"
            "  OnCallMediaEvent = mkTAPICallMediaEvent\n"
            "  OnCallDigitsGatheredEvent = mkTAPICallDigitsGatheredEvent\n"
            "  OnCallGenerateEvent = mkTAPICallGenerateEvent\n"
            "  OnCallHoldEvent = mkTAPICallHoldEvent\n"
            "  Privileges = 0\n"
            "  MediaModes = 0\n"
            "end\n");
  // The events reach the window's handlers.
  tapi->OnCallerIDEvent("Ann", "555", 0, 77);
  // The slot reached the window's handler, which tracked handle 77 and logged the caller line.
  EXPECT_EQ(form->CurrentCall(), 77u);
  EXPECT_EQ(form->memoTAPI->Lines.Strings(0), "TAPI Detected CallerID event: Name: Ann Phone: 555 Call Type: 0");
  delete form;
}

TEST_F(FormTest, LayoutFollowsTheDesign) {
  TForm1 form(nullptr);
  EXPECT_EQ(form.Caption, "Telmora Application");
  EXPECT_EQ(form.Width, 555);
  // The height is written as a sum so each group of added controls shows in it; the memo height
  // further down grows by the same amounts.
  EXPECT_EQ(form.Height, 376 + 48 + 84 + 144);
  struct Row {
    TControl* control;
    int top, width, height;
    const char* caption;
    int tab;
  };
  // Each row gives a control's expected top, width, height, caption and tab order. Labels have 0
  // for width and height and -1 for tab order, and the loop checks that every control's left edge
  // is 8.
  const Row rows[] = {
      {form.bbtnOpenTAPI, 8, 99, 25, "Open Tapi Device", 0},
      {form.bbtnCall, 48, 97, 25, "Make A Call", 7},
      {form.bbtnAnswerTAPI, 88, 97, 25, "Answer Call", 2},
      {form.bbtnHangupTAPI, 128, 97, 25, "Hangup Call", 3},
      {form.lblSoundFile, 160, 0, 0, "WAV File:", -1},
      {form.edtTestWav, 176, 97, 21, "", 6},
      {form.bbtnPlaySoundTAPI, 208, 97, 25, "Play a Sound", 1},
      {form.Label1, 240, 0, 0, "Max recording secs:", -1},
      {form.edtMaxRecordTime, 256, 97, 21, "", 9},
      {form.bbtnRecordTAPI, 288, 97, 25, "Record a Msg", 4},
      {form.bbtnStopRecordTAPI, 320, 97, 25, "Stop Recording", 8},
      {form.lblQuietSecs, 352, 0, 0, "Quiet secs to stop:", -1},
      {form.edtQuietSecs, 368, 97, 21, "", 10},
      {form.lblDigits, 400, 0, 0, "Digits to send:", -1},
      {form.edtDigits, 416, 97, 21, "", 11},
      {form.bbtnSendDigits, 448, 97, 25, "Send Digits", 12},
      {form.bbtnHoldCall, 480, 97, 25, "Hold Call", 13},
      {form.bbtnUnholdCall, 512, 97, 25, "Unhold Call", 14},
      {form.lblTransfer, 544, 0, 0, "Transfer to:", -1},
      {form.edtTransfer, 560, 97, 21, "", 15},
      {form.bbtnTransferCall, 592, 97, 25, "Transfer Call", 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.control->Name);
    EXPECT_EQ(r.control->Left, 8);
    EXPECT_EQ(r.control->Top, r.top);
    EXPECT_EQ(r.control->Width, r.width);
    EXPECT_EQ(r.control->Height, r.height);
    EXPECT_EQ(r.control->Caption, r.caption);
    EXPECT_EQ(r.control->TabOrder, r.tab);
  }
  EXPECT_EQ(form.memoTAPI->Align, TAlign::alRight);
  EXPECT_EQ(form.memoTAPI->Width, 435);
  EXPECT_EQ(form.memoTAPI->Height, 349 + 48 + 84 + 144)
      << "as high as the window, which grew by the quiet time's, the digits' and the hold controls";
  EXPECT_EQ(form.memoTAPI->TabOrder, 5);
  EXPECT_EQ(form.memoTAPI->Lines.Count(), 0);
}

// With no call on the line, each of the three buttons writes one line giving its reason and raises
// no box.
TEST_F(FormTest, HoldButtonsSayInTheLogWhyTheyDidNothing) {
  TForm1 form(nullptr);
  form.ClickButton(*form.bbtnHoldCall);
  form.ClickButton(*form.bbtnUnholdCall);
  form.ClickButton(*form.bbtnTransferCall);
  ASSERT_EQ(form.memoTAPI->Lines.Count(), 3);
  EXPECT_EQ(form.memoTAPI->Lines.Strings(0), "hold: there is no connected call on the line");
  EXPECT_EQ(form.memoTAPI->Lines.Strings(1), "unhold: there is no held call on the line");
  EXPECT_EQ(form.memoTAPI->Lines.Strings(2), "transfer: type the address to hand the call to in Transfer to");
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// A handler's exception becomes one box, with a full stop added to the message, and the busy depth
// returns to 0.
TEST_F(FormTest, AnExceptionFromAButtonIsShownAndTheProgramGoesOn) {
  TForm1 form(nullptr);
  form.bbtnCall->OnClick =
      TNotifyEvent::FromCallable([](TObject*) { throw EConvertError("'abc' is not a valid integer value"); });
  form.ClickButton(*form.bbtnCall);
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].text, "'abc' is not a valid integer value.");
  EXPECT_EQ(form.BusyDepth(), 0);
  // Not only the class library's own exceptions: a busy count left behind
  // would keep the window from ever closing.
  form.bbtnCall->OnClick = TNotifyEvent::FromCallable([](TObject*) { throw std::out_of_range("index 9"); });
  // A standard library exception is caught the same way: it leaves no busy count and adds a second
  // box.
  form.ClickButton(*form.bbtnCall);
  EXPECT_EQ(form.BusyDepth(), 0);
  EXPECT_EQ(ui->BoxCount(), 2u);
}
