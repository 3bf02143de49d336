/*
 * Tests the operator commands behind the main window's buttons, first against FakeLine and then
 * through TForm1 on the simulated service. FakeLine stands in for the component: each call it
 * receives is appended to asked with its arguments, and fields set by a test choose its answers,
 * so a test compares the whole sequence of calls. TScriptedUIScope records each message box and
 * feeds queued prompt answers. The window tests install one simulated device whose open is always
 * refused, click buttons on a real form and read its log memo and the recorded boxes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/FormTAPIMain.h"
#include "app/operator_commands.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/sim_control.h"

using telephony::sim::Control;

namespace {

// Answers for the telephony service and writes down what it was asked, in
// order, with the settings the component held at the time.
struct FakeLine {
  // The modes the device reports, copied into caps on each successful query.
  DWORD listedModes = LINEMEDIAMODE_AUTOMATEDVOICE | LINEMEDIAMODE_INTERACTIVEVOICE;
  // When set, a query without the prompt throws EAbort, as for a device that cannot be queried.
  bool firstQueryThrows = true;
  bool noRecord = false;  // the operator cancels the selection
  // One result per OpenDevice, taken from the front; at(0) throws std::out_of_range when the
  // command opens more often than the list holds.
  std::vector<bool> opens = {false, false};
  bool automatedVoice = true;
  long answerResult = 2;
  int mediaModes = 0;
  int privileges = 0;
  std::vector<std::string> asked;

  LINEDEVCAPS caps{};
  LINEDEVCAPS* GetDeviceCapabilities(unsigned long& id, bool prompt) {
    // The 4294967295 in the expectations is the id the command passes when no device was named.
    asked.push_back("caps " + std::to_string(id) + (prompt ? " prompt" : ""));
    if (!prompt && firstQueryThrows) throw EAbort("no version for the device");
    if (noRecord) return nullptr;
    // Every successful query reports device 3, which is why each open that follows names 3.
    id = 3;
    caps.dwMediaModes = listedModes;
    return &caps;
  }
  bool OpenDevice(unsigned long& id, bool prompt, bool silent) {
    asked.push_back("open " + std::to_string(id) + (prompt ? " prompt" : "") + (silent ? " silent" : "") +
                    " privileges " + std::to_string(privileges));
    // The privileges are recorded before this reset, so "privileges 6" on every open shows the
    // command sets them again before each attempt.
    privileges = 0;  // a failed open may leave anything behind
    const bool ok = opens.at(0);
    opens.erase(opens.begin());
    return ok;
  }
  int MediaModes() const { return mediaModes; }
  void SetMediaModes(int v) { mediaModes = v; }
  void SetPrivileges(int v) { privileges = v; }
  AnsiString TAPIVersionString() const { return "2.2"; }
  bool AutomatedVoiceAllowed() const { return automatedVoice; }
  bool callAccepted = true;
  AnsiString callError;
  bool MakeACall(AnsiString party, AnsiString number, int country, bool block, int assisted, unsigned long* out,
                 AnsiString* text) {
    asked.push_back("call " + party + "|" + number + "|" + std::to_string(country) + (block ? " block" : "") +
                    (assisted ? " assisted" : "") + (out ? " out" : "") + (text ? " text" : ""));
    // The error text is written only on refusal and only when the command passes somewhere to put
    // it.
    if (!callAccepted && text) *text = callError;
    return callAccepted;
  }
  long AnswerTheLine(unsigned long& hCall, AnsiString* text) {
    asked.push_back("answer " + std::to_string(hCall) + (text ? " text" : ""));
    return answerResult;
  }
  long CloseCall(unsigned long& hCall) {
    asked.push_back("drop " + std::to_string(hCall));
    // Always refuses; the hangup test shows the command raises no box for it.
    return LINEERR_INVALCALLHANDLE;
  }

  bool soundResult = true;
  AnsiString soundError;
  bool PlayASound(AnsiString file, AnsiString* text) {
    asked.push_back("play " + file + (text ? " text" : ""));
    // The error text is written even on success; the play test expects nothing shown then, so the
    // command must read it only on failure.
    if (text) *text = soundError;
    return soundResult;
  }
  bool RecordASound(AnsiString file, unsigned long& hCall, int maxSecs, AnsiString* text, int* seconds) {
    asked.push_back("record " + file + " call " + std::to_string(hCall) + " max " + std::to_string(maxSecs) +
                    (text ? " text" : "") + (seconds ? " seconds" : ""));
    if (text) *text = soundError;
    return soundResult;
  }
  // Stays -1 until the command hands over a quiet time.
  int quietSecs = -1;
  void SetRecordQuietSecs(int v) { quietSecs = v; }
  void StopRecording() { asked.push_back("stop"); }
};

using Asked = std::vector<std::string>;

// Each test gets its own recorded boxes in ui and a fresh FakeLine; BoxTexts lists the boxes'
// texts in order.
class Commands : public ::testing::Test {
 protected:
  std::vector<AnsiString> BoxTexts() {
    std::vector<AnsiString> texts;
    for (const auto& box : ui->Boxes()) texts.push_back(box.text);
    return texts;
  }
  TScriptedUIScope ui;
  FakeLine line;
};

// With the plain query throwing, the command asks again with the prompt, gets device 3, tries to
// open it without and then with the prompt, and after both fail shows one box with the version
// FakeLine reports.
TEST_F(Commands, OpenLetsTheOperatorChooseThenTriesTwiceAndSaysWhenBothFail) {
  OpenTapiDeviceCommand(line);
  EXPECT_EQ(line.asked,
            (Asked{"caps 4294967295", "caps 4294967295 prompt", "open 3 privileges 6", "open 3 prompt privileges 6"}));
  EXPECT_EQ(BoxTexts(), std::vector<AnsiString>{"Error Opening TAPI Device! Detected TAPI Version: 2.2"});
}

TEST_F(Commands, OpenStopsAtTheFirstSuccess) {
  line.firstQueryThrows = false;
  line.opens = {true};
  OpenTapiDeviceCommand(line);
  EXPECT_EQ(line.asked, (Asked{"caps 4294967295", "open 3 privileges 6"}));
  line.asked.clear();
  // Now the first open fails and the second succeeds: caps, open, open with prompt, three calls
  // and no box.
  line.opens = {false, true};
  OpenTapiDeviceCommand(line);
  EXPECT_EQ(line.asked.size(), 3u);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// A script names the device: nobody is there to pick one, so nothing prompts
// and a device that cannot be queried fails the command.
TEST_F(Commands, OpenOfANamedDeviceNeverPrompts) {
  line.firstQueryThrows = false;
  // Device 2 is queried as named, both opens go without the prompt, and the failure returns false
  // with the same box.
  EXPECT_FALSE(OpenTapiDeviceCommand(line, 2ul));
  EXPECT_EQ(line.asked, (Asked{"caps 2", "open 3 privileges 6", "open 3 privileges 6"}));
  EXPECT_EQ(BoxTexts(), std::vector<AnsiString>{"Error Opening TAPI Device! Detected TAPI Version: 2.2"});

  FakeLine opens;
  opens.firstQueryThrows = false;
  opens.opens = {true};
  EXPECT_TRUE(OpenTapiDeviceCommand(opens, 0ul));

  FakeLine unknown;
  // A named device whose query throws lets EAbort out before any open.
  EXPECT_THROW(OpenTapiDeviceCommand(unknown, 7ul), EAbort);
  EXPECT_EQ(unknown.asked, Asked{"caps 7"});
}

TEST_F(Commands, OpenEndsQuietlyWhenNoDeviceWasChosen) {
  // The prompt returns no record: nothing is opened, no media mode is set and no box is shown.
  line.noRecord = true;
  OpenTapiDeviceCommand(line);
  EXPECT_EQ(line.asked, (Asked{"caps 4294967295", "caps 4294967295 prompt"}));
  EXPECT_EQ(line.mediaModes, 0);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(Commands, OpenOnlyAddsTheMediaModesTheDeviceLists) {
  const DWORD av = LINEMEDIAMODE_AUTOMATEDVOICE, iv = LINEMEDIAMODE_INTERACTIVEVOICE, dm = LINEMEDIAMODE_DATAMODEM;
  struct Case {
    DWORD listed;
    int before;
    int after;
  } cases[] = {
      {av | iv, 0, 0xC},  {av, 0, 0x8},     {dm, 0, 0x10},         {av | dm, 0, 0x8},
      {iv | dm, 0, 0x10}, {iv, 0x10, 0x10}, {av | iv, 0x10, 0x1C}, {0, 0x4, 0x4},
  };
  // By these cases interactive voice is added only beside automated voice, data modem only when
  // automated voice is not listed, and bits already set stay: 0x10 with both voices listed gives
  // 0x10 | 0x8 | 0x4 = 0x1C.
  for (const Case& c : cases) {
    FakeLine l;
    l.listedModes = c.listed;
    l.mediaModes = c.before;
    OpenTapiDeviceCommand(l);
    EXPECT_EQ(l.mediaModes, c.after) << "listed " << c.listed << " before " << c.before;
  }
}

TEST_F(Commands, MakeACallTakesTheConfirmedNumber) {
  AnsiString number = "5551234";
  unsigned long current = 0;
  TStringList log;
  // A cancelled prompt leaves the number as it was and places no call; the prompt itself is
  // recorded as a box with its caption and label.
  ui->QueuePromptAnswer(std::nullopt);
  EXPECT_FALSE(MakeACallCommand(line, number, &current, log));
  EXPECT_EQ(number, "5551234");
  EXPECT_TRUE(line.asked.empty());
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].caption, "Enter Phone # to call");
  EXPECT_EQ(ui->Boxes()[0].text, "Phone #:");

  ui->QueuePromptAnswer(AnsiString("5550000"));
  // An empty answer is accepted and dialled as empty text, replacing the remembered number.
  ui->QueuePromptAnswer(AnsiString(""));
  EXPECT_TRUE(MakeACallCommand(line, number, &current, log));
  EXPECT_EQ(number, "5550000");
  EXPECT_TRUE(MakeACallCommand(line, number, &current, log));
  EXPECT_EQ(number, "");
  // Each call goes to party "Test Call", country 0, with pointers for the new handle and the error
  // text.
  EXPECT_EQ(line.asked, (Asked{"call Test Call|5550000|0 out text", "call Test Call||0 out text"}));
}

TEST_F(Commands, AnswerLogsTheOutcomeForTheCurrentCall) {
  struct Case {
    bool allowed;
    long result;
    HCALL current;
    std::vector<AnsiString> log;
  } cases[] = {
      {false, 2, 5, {}},
      {true, 2, 0x10005, {"Call Answered for hCall Handle: 65541"}},
      {true, 1, 7, {"Call Answered for hCall Handle: 7"}},
      {true, 0, 7, {"FAILED TO ANSWER Call for hCall Handle: 7"}},
      {true,
       static_cast<long>(static_cast<LONG>(LINEERR_INVALCALLHANDLE)),
       0,
       {"FAILED TO ANSWER Call for hCall Handle: 0"}},
  };
  // When automated voice is not allowed nothing is asked or logged; otherwise results 2 and 1 log
  // as answered and 0 and the negative error as failed, each naming the handle, 0x10005 printed as
  // 65541.
  for (const Case& c : cases) {
    FakeLine l;
    l.automatedVoice = c.allowed;
    l.answerResult = c.result;
    TStringList log;
    AnswerCallCommand(l, c.current, log);
    std::vector<AnsiString> lines;
    for (int i = 0; i < log.Count(); ++i) lines.push_back(log[i]);
    EXPECT_EQ(lines, c.log) << "result " << c.result;
    EXPECT_EQ(l.asked, c.allowed ? Asked{"answer " + std::to_string(c.current)} : Asked{});
  }
}

// Copies a log's lines in order so they compare as one vector.
std::vector<AnsiString> Lines(const TStrings& log) {
  std::vector<AnsiString> lines;
  for (int i = 0; i < log.Count(); ++i) lines.push_back(log[i]);
  return lines;
}

// An accepted call shows in the log through its own events; a refused one
// has none, so the command logs the reason, once, in the component's words.
TEST_F(Commands, MakeACallLogsARefusalWithItsReason) {
  struct Case {
    bool accepted;
    AnsiString error;
    std::vector<AnsiString> log;
  } cases[] = {
      {true, "never given", {}},
      {false,
       "Error: TmkTAPI::MakeACall failed: LINEERR_INVALADDRESS",
       {"Error: TmkTAPI::MakeACall failed: LINEERR_INVALADDRESS"}},
  };
  // The dial target is given as text, so the number is set to it whether or not the call is
  // accepted.
  for (const Case& c : cases) {
    FakeLine l;
    l.callAccepted = c.accepted;
    l.callError = c.error;
    AnsiString number;
    unsigned long current = 0;
    TStringList log;
    DialNumberCommand(l, number, "sip:alice@127.0.0.1", &current, log);
    EXPECT_EQ(Lines(log), c.log) << c.error;
    EXPECT_EQ(number, "sip:alice@127.0.0.1");
  }
  EXPECT_EQ(ui->BoxCount(), 0u) << "the refusal is told in the log only";
}

// A failed play shows its text twice, an empty one included: the operator
// pressed a button and nothing was played.
TEST_F(Commands, PlayReportsOnlyAFailureInTheLogAndInABox) {
  struct Case {
    bool allowed;
    bool result;
    AnsiString error;
    Asked asked;
    std::vector<AnsiString> shown;
  } cases[] = {
      {false, false, "never asked", {}, {}},
      {true, true, "", {"play /tmp/a.wav text"}, {}},
      {true, false, "Error: SoundFile NOT found.", {"play /tmp/a.wav text"}, {"Error: SoundFile NOT found."}},
      {true, false, "", {"play /tmp/a.wav text"}, {""}},
  };
  for (const Case& c : cases) {
    // Each case reads its boxes from a scope of its own, so the recorded boxes start empty for
    // every case.
    TScriptedUIScope boxes;
    FakeLine l;
    l.automatedVoice = c.allowed;
    l.soundResult = c.result;
    l.soundError = c.error;
    TStringList log;
    PlaySoundCommand(l, "/tmp/a.wav", log);
    EXPECT_EQ(l.asked, c.asked) << c.error;
    EXPECT_EQ(Lines(log), c.shown) << c.error;
    std::vector<AnsiString> texts;
    for (const auto& box : boxes->Boxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.shown) << c.error;
  }
}

// The maximum time goes as typed, converted strictly; the guard comes first,
// so a line that allows no voice never complains about the text.
TEST_F(Commands, RecordConvertsTheMaximumTimeAndLogsOneResultLine) {
  struct Case {
    bool allowed;
    const char* maxText;
    bool result;
    AnsiString error;
    Asked asked;
    std::vector<AnsiString> log;
  } cases[] = {
      {false, "abc", true, "", {}, {}},
      {true, "5", true, "", {"record /tmp/r.wav call 7 max 5 text"}, {"DONE Recording!"}},
      {true, "-5", true, "", {"record /tmp/r.wav call 7 max -5 text"}, {"DONE Recording!"}},
      {true,
       "300",
       false,
       "Error: no input device",
       {"record /tmp/r.wav call 7 max 300 text"},
       {"Error: no input device"}},
      {true, "300", false, "", {"record /tmp/r.wav call 7 max 300 text"}, {""}},
  };
  // The quiet time "4" and call 7 go with each record; a line that allows no automated voice is
  // checked before converting, so "abc" raises nothing there, "-5" passes through as -5, success
  // logs "DONE Recording!" and a failure logs its error text, even empty.
  for (const Case& c : cases) {
    FakeLine l;
    l.automatedVoice = c.allowed;
    l.soundResult = c.result;
    l.soundError = c.error;
    TStringList log;
    RecordSoundCommand(l, "/tmp/r.wav", c.maxText, "4", 7, log);
    EXPECT_EQ(l.asked, c.asked) << c.maxText;
    EXPECT_EQ(Lines(log), c.log) << c.maxText;
  }
  EXPECT_EQ(ui->BoxCount(), 0u) << "a failed recording is told in the log only";

  // Any text that is not a whole int throws EConvertError before the component is asked or the log
  // is touched: a suffix, a fraction, empty text, and 99999999999, which is too large for an int.
  for (const char* text : {"abc", "", "5s", "1.5", "99999999999"}) {
    FakeLine l;
    TStringList log;
    EXPECT_THROW(RecordSoundCommand(l, "/tmp/r.wav", text, "4", 7, log), EConvertError) << text;
    EXPECT_TRUE(l.asked.empty()) << text;
    EXPECT_EQ(log.Count(), 0) << text;
  }
}

// The quiet time reaches the component before the recording starts, and a
// text that is not a number stops the command as the maximum's does.
TEST_F(Commands, RecordHandsTheQuietTimeToTheComponentFirst) {
  struct Case {
    const char* quietText;
    int quietSecs;
  };
  // -1 is accepted as a quiet time and handed over unchanged.
  for (const Case c : {Case{"0", 0}, Case{"12", 12}, Case{"-1", -1}}) {
    FakeLine l;
    TStringList log;
    RecordSoundCommand(l, "/tmp/r.wav", "5", c.quietText, 7, log);
    EXPECT_EQ(l.quietSecs, c.quietSecs) << c.quietText;
    EXPECT_EQ(l.asked, Asked{"record /tmp/r.wav call 7 max 5 text"}) << c.quietText;
  }
  for (const char* text : {"abc", "", "2.5"}) {
    FakeLine l;
    TStringList log;
    EXPECT_THROW(RecordSoundCommand(l, "/tmp/r.wav", "5", text, 7, log), EConvertError) << text;
    EXPECT_TRUE(l.asked.empty()) << text;
    EXPECT_EQ(log.Count(), 0) << text;
  }
}

TEST_F(Commands, StopAsksTheComponentWhateverIsRunning) {
  // Stop goes to the component with no check of its own and shows nothing.
  StopRecordingCommand(line);
  EXPECT_EQ(line.asked, Asked{"stop"});
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(Commands, HangupDropsTheCurrentCallQuietly) {
  // The drop is asked for the given handle, and its refusal (FakeLine always refuses) shows no
  // box.
  HangupCallCommand(line, 0x10005);
  EXPECT_EQ(line.asked, Asked{"drop 65541"});
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// The window's own buttons, with the real component on a simulated line
// whose device refuses every open.
class WindowCommands : public ::testing::Test {
 protected:
  // One device listing interactive voice, automated voice and data modem, with every open of
  // device 0 refused with LINEERR_RESOURCEUNAVAIL; the form is built after the simulation is
  // installed and destroyed before it is reset.
  void SetUp() override {
    telephony::sim::DeviceConfig d;
    d.info.name = "Voice modem";
    d.info.mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE | LINEMEDIAMODE_DATAMODEM;
    telephony::sim::Config config;
    config.manualClock = true;
    config.controlSocket = false;
    config.devices = {d};
    Control::Install(config);
    Control::SetRefusal(0, telephony::sim::Op::Open, LINEERR_RESOURCEUNAVAIL);
    form = std::make_unique<TForm1>(nullptr);
  }
  void TearDown() override {
    form.reset();
    Control::Reset();
  }
  TTestHome home;
  TScriptedUIScope ui;
  std::unique_ptr<TForm1> form;
};

TEST_F(WindowCommands, AnswerBeforeAnyDeviceDoesNothing) {
  // With no device known, answer and hang-up leave the log and boxes untouched.
  form->ClickButton(*form->bbtnAnswerTAPI);
  form->ClickButton(*form->bbtnHangupTAPI);
  EXPECT_EQ(form->memoTAPI->Lines.Count(), 0);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(WindowCommands, AFailedOpenStillLeavesTheDeviceKnownAndAnswerFailsForHandleZero) {
  form->ClickButton(*form->bbtnOpenTAPI);
  // One device: no selection dialog; the voice modes are taken, data is not.
  EXPECT_EQ(form->mkTAPI->MediaModes(), 0xC);
  // Privileges 6, the value the fake saw before each open, remain set although the open failed.
  EXPECT_EQ(form->mkTAPI->Privileges(), 6);
  const auto boxes = ui->Boxes();
  ASSERT_FALSE(boxes.empty());
  // rfind from position 0 matches only at the start, so this checks the box text begins with the
  // prefix, whatever version follows.
  EXPECT_EQ(boxes.back().text.rfind("Error Opening TAPI Device! Detected TAPI Version: ", 0), 0u) << boxes.back().text;

  const int before = form->memoTAPI->Lines.Count();
  form->ClickButton(*form->bbtnAnswerTAPI);
  // No call has been reported yet, so the answer targets handle 0 and its failure is logged.
  ASSERT_EQ(form->memoTAPI->Lines.Count(), before + 1);
  EXPECT_EQ(form->memoTAPI->Lines[before], "FAILED TO ANSWER Call for hCall Handle: 0");

  // The answer goes to the call the caller-ID event named (no such call here).
  form->mkTAPI->OnCallerIDEvent("Ann", "5551234", 0, 0x10005);
  form->ClickButton(*form->bbtnAnswerTAPI);
  EXPECT_EQ(form->memoTAPI->Lines[form->memoTAPI->Lines.Count() - 1], "FAILED TO ANSWER Call for hCall Handle: 65541");
}

TEST_F(WindowCommands, SoundButtonsBeforeAnyDeviceDoNothing) {
  // The invalid maximum is never converted, because every sound button does nothing before a
  // device is known.
  form->edtMaxRecordTime->Text = "abc";
  form->ClickButton(*form->bbtnPlaySoundTAPI);
  form->ClickButton(*form->bbtnRecordTAPI);
  form->ClickButton(*form->bbtnStopRecordTAPI);
  EXPECT_EQ(form->memoTAPI->Lines.Count(), 0);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// The device is known but not open, so the voice guard lets the buttons
// through and the component reports what it could not do.
TEST_F(WindowCommands, SoundButtonsReportTheirFailuresWhereTheOperatorLooks) {
  form->ClickButton(*form->bbtnOpenTAPI);
  const std::size_t boxesBefore = ui->BoxCount();
  const int linesBefore = form->memoTAPI->Lines.Count();

  form->edtMaxRecordTime->Text = "abc";
  form->ClickButton(*form->bbtnRecordTAPI);
  // The maximum's conversion failure reaches the operator as a box and logs nothing.
  ASSERT_EQ(ui->BoxCount(), boxesBefore + 1);
  EXPECT_EQ(ui->Boxes().back().text, "'abc' is not a valid integer value.");
  EXPECT_EQ(form->memoTAPI->Lines.Count(), linesBefore) << "nothing recorded, nothing logged";

  // The line is not open, so the component's own box may come first; the
  // command's box, last, repeats the logged line.
  form->edtTestWav->Text = "/nonexistent/a.wav";
  form->ClickButton(*form->bbtnPlaySoundTAPI);
  ASSERT_EQ(form->memoTAPI->Lines.Count(), linesBefore + 1);
  ASSERT_GE(ui->BoxCount(), boxesBefore + 2);
  EXPECT_EQ(ui->Boxes().back().text, form->memoTAPI->Lines[linesBefore]);

  // The quiet time is taken from its field as strictly, and is the
  // component's by the time it records.
  form->edtMaxRecordTime->Text = "5";
  form->edtQuietSecs->Text = "x";
  const std::size_t boxesThen = ui->BoxCount();
  form->ClickButton(*form->bbtnRecordTAPI);
  ASSERT_EQ(ui->BoxCount(), boxesThen + 1);
  EXPECT_EQ(ui->Boxes().back().text, "'x' is not a valid integer value.");
  form->edtQuietSecs->Text = "7";
  // With both fields valid the recording is asked for, and the quiet time 7 is the component's
  // afterwards.
  form->ClickButton(*form->bbtnRecordTAPI);
  EXPECT_EQ(form->mkTAPI->RecordQuietSecs(), 7);
}

TEST_F(WindowCommands, MakeACallRemembersTheNumberForTheNextPrompt) {
  ui->QueuePromptAnswer(AnsiString("5551234"));
  // The prompt's answer is kept by the form as the number offered at the next prompt.
  form->ClickButton(*form->bbtnCall);
  EXPECT_EQ(form->CallPhoneNumber(), "5551234");
  // No line is open, so the call is refused, and says so.
  ASSERT_EQ(form->memoTAPI->Lines.Count(), 1);
  EXPECT_EQ(form->memoTAPI->Lines[0], "Error: TmkTAPI::MakeACall failed: LINEERR_INVALLINEHANDLE");
}

}  // namespace
