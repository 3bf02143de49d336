/*
 * Drives the main window's TAPI event handlers through the component's event slots and checks four
 * things: the lines they append to the log memo, the message boxes recorded by the scripted UI,
 * the call handle the window tracks, and when registered call watchers are told. The WindowEvents
 * fixture builds a TForm1 alongside a TTestHome and a scripted UI scope. Log() snapshots the memo
 * so each test can compare whole vectors of lines. One test feeds raw LINEMESSAGE records through
 * DispatchCallEvent; the others call the slots one at a time, in the order a call would raise
 * them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/FormTAPIMain.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/tapi_constants.h"

namespace {

// Members are built in declaration order and destroyed in reverse, so home and ui exist before the
// form is made and are still alive when it is destroyed.
class WindowEvents : public ::testing::Test {
 protected:
  // Copies every memo line in order, oldest first, so a test can compare the whole log with one
  // EXPECT_EQ.
  std::vector<AnsiString> Log() const {
    std::vector<AnsiString> lines;
    for (int i = 0; i < form->memoTAPI->Lines.Count(); ++i) lines.push_back(form->memoTAPI->Lines[i]);
    return lines;
  }
  TTestHome home;
  TScriptedUIScope ui;
  std::unique_ptr<TForm1> form = std::make_unique<TForm1>(nullptr);
};

// The events arrive through the component's slots, as the dispatch raises them.
TEST_F(WindowEvents, IncomingCallIsLoggedAndTracked) {
  // CurrentCall follows the handle of the latest caller-ID, connected or disconnected event, so
  // each step uses a different handle to show which event set it.
  TmkTAPI& tapi = *form->mkTAPI;
  HCALL line = 0x20001;
  tapi.OnCallRingEvent(2, line);
  tapi.OnCallerIDEvent("Ann", "5551234", 1, 0x10005);
  EXPECT_EQ(form->CurrentCall(), 0x10005u);
  tapi.OnCallConnectedEvent("N/A", 1, 4, 0, "N/A", "", 0x10006);
  EXPECT_EQ(form->CurrentCall(), 0x10006u);
  tapi.OnCallDisconnectedEvent(0x10007);
  // The ended call's handle stays: the window does not clear it.
  EXPECT_EQ(form->CurrentCall(), 0x10007u);
  EXPECT_EQ(Log(), (std::vector<AnsiString>{"Detected RING event via TAPI, RINGS: 2",
                                            "TAPI Detected CallerID event: Name: Ann Phone: 5551234 Call Type: 1",
                                            "TAPI component called CallConnected Event.",
                                            "TAPI component called CallDisconnected Event."}));
  // Ordinary call events only write to the log; none of them raises a box.
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// The same composed text goes once to the log and once to an Information box, carrying both
// numbers the error reported.
TEST_F(WindowEvents, AnErrorIsLoggedAndShownOnce) {
  form->mkTAPI->OnTapiError("lineOpen failed", 3, 1);
  const AnsiString text = "Internal TAPI error in section [3] function [1] msg: lineOpen failed";
  EXPECT_EQ(Log(), std::vector<AnsiString>{text});
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].kind, TScriptedUI::Box::Kind::Information);
  EXPECT_EQ(ui->Boxes()[0].text, text);
}

// Three calls give two lines. The call with a null message adds nothing. With a message but no
// call information, the flags read N/A. With information, the flags 0x0C print in decimal as 12.
TEST_F(WindowEvents, EveryMessageGetsOneDecodedLineWithOrWithoutCallInformation) {
  LINEMESSAGE message{};
  message.dwMessageID = 1;    // LINE_CALLINFO
  message.dwParam1 = 0x8000;  // caller ID
  form->mkTAPI->OnCallInfoEvent(&message, nullptr);
  LINECALLINFO info{};
  info.dwCallerIDFlags = 0x0C;
  form->mkTAPI->OnCallInfoEvent(&message, &info);
  // The message is null here, so no line may appear; the size check of 2 proves it.
  form->mkTAPI->OnCallInfoEvent(nullptr, &info);
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("dwCallerIDFlags: [N/A]"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("dwCallerIDFlags: [12]"), std::string::npos) << log[1];
}

// Each digit, tone, gathering and sending gets a line of its own just
// before the generic line of its message, which stays as it always was.
TEST_F(WindowEvents, DigitsAndTonesGetTheirOwnLineBeforeTheGenericOne) {
  using telephony::DigitParam;
  using telephony::DigitSource;
  // Each case pairs one message with the lines it must produce, in order. The LINE_GENERATE case
  // with LINEGENERATETERM_DONE produces only the generic line.
  const struct {
    LINEMESSAGE message;
    std::vector<AnsiString> lines;
  } cases[] = {
      {{0x10005, LINE_MONITORDIGITS, 0, DigitParam('5', DigitSource::InBand), LINEDIGITMODE_DTMF, 0},
       {"Digit heard: 5 (in-band)",
        "TAPI Detected an event: [LINE_MONITORDIGITS] Param1: [309] Param2: [2] Text: [A digit was heard on a call "
        "being watched for digits. Param1 is the digit, Param2 how it was sent.]"}},
      {{0x10005, LINE_MONITORDIGITS, 0, DigitParam('#', DigitSource::SipInfo), LINEDIGITMODE_DTMFEND, 0},
       {"Digit ended: # (SIP INFO)", "TAPI Detected an event: [LINE_MONITORDIGITS] Param1: [803] Param2: [4]"}},
      {{0x10005, LINE_MONITORTONE, 0, static_cast<DWORD>(telephony::HeardTone::SpecialInformation), 0, 0},
       {"Tone heard: special information tone", "TAPI Detected an event: [LINE_MONITORTONE] Param1: [4] Param2: [0]"}},
      {{0x10005, LINE_MONITORMEDIA, 0, LINEMEDIAMODE_DATAMODEM, 0, 0},
       {"Media heard: data modem", "TAPI Detected an event: [LINE_MONITORMEDIA] Param1: [16] Param2: [0]"}},
      {{0x10005, LINE_GATHERDIGITS, 0, LINEGATHERTERM_FIRSTTIMEOUT, 0, 0},
       {"Digits gathered: none (no first digit in time)",
        "TAPI Detected an event: [LINE_GATHERDIGITS] Param1: [4] Param2: [0]"}},
      // A tone's end (the recording's beep): no digits, no line of its own.
      {{0x10005, LINE_GENERATE, 0, LINEGENERATETERM_DONE, 0, 0},
       {"TAPI Detected an event: [LINE_GENERATE] Param1: [1] Param2: [0]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front());
    // The memo is cleared per case so that the log holds only this message's lines.
    form->memoTAPI->Lines.Clear();
    // A mutable copy is made because DispatchCallEvent takes a non-const pointer while the cases
    // are const.
    LINEMESSAGE message = c.message;
    form->mkTAPI->DispatchCallEvent(&message);
    const auto log = Log();
    ASSERT_EQ(log.size(), c.lines.size());
    // rfind(expected, 0) == 0 is a starts-with test, so an expected entry may be a prefix that
    // leaves out the rest of a longer line.
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].rfind(c.lines[i], 0), 0u) << log[i];
  }
}

// Watchers hear of each event after its log line, so whoever reads the log
// when told finds the event's line there; and only of what happened: a
// digit's end is the same key again, a tone's end sent no digits.
class LastLineWatcher : public TCallWatcher {
 public:
  // Holds a reference to the form, so the watcher must not be used after the form is gone.
  explicit LastLineWatcher(const TForm1& form) : form_(form) {}
  std::vector<AnsiString> told;
  void CallStateChanged(HCALL, DWORD state, DWORD, const LINECALLINFO* info) override {
    Note("state " + IntToStr(static_cast<int>(state)) + (info ? " with info" : ""));
  }
  void CallerID(HCALL, const AnsiString& name, const AnsiString&, int) override { Note("caller " + name); }
  void DigitHeard(HCALL, char digit, telephony::DigitSource) override { Note(AnsiString("digit ") + digit); }
  void DigitsSent(HCALL, const AnsiString& digits, bool complete) override {
    Note("sent " + digits + (complete ? "" : " cut"));
  }

 private:
  // Records what it was told together with the memo's last line at that moment, or "nothing" when
  // the memo is empty; this is how the test proves the log line came first.
  void Note(const AnsiString& what) {
    const TStrings& lines = form_.memoTAPI->Lines;
    told.push_back(what + " after: " + (lines.Count() ? lines[lines.Count() - 1] : AnsiString("nothing")));
  }
  const TForm1& form_;
};

// Six events lead to four notifications. The DTMFEND digit repeats the key already told, and the
// LINEGENERATETERM_DONE event sent no digits, so neither reaches the watcher. The watcher lives in
// the test body while the form lives on in the fixture, so it is removed before it goes out of
// scope.
TEST_F(WindowEvents, WatchersAreToldAfterTheEventsLogLine) {
  LastLineWatcher watcher(*form);
  form->AddCallWatcher(watcher);
  TmkTAPI& tapi = *form->mkTAPI;
  LINEMESSAGE offering{};
  offering.hDevice = 0x10005;
  offering.dwMessageID = LINE_CALLSTATE;
  offering.dwParam1 = LINECALLSTATE_OFFERING;
  LINECALLINFO info{};
  tapi.OnCallInfoEvent(&offering, &info);
  tapi.OnCallerIDEvent("Ann", "5551234", 0, 0x10005);
  tapi.OnCallDigitEvent('5', LINEDIGITMODE_DTMF, telephony::DigitSource::InBand, 0x10005);
  tapi.OnCallDigitEvent('5', LINEDIGITMODE_DTMFEND, telephony::DigitSource::InBand, 0x10005);
  tapi.OnCallGenerateEvent("12", LINEGENERATETERM_CANCEL, 0x10005);
  tapi.OnCallGenerateEvent("", LINEGENERATETERM_DONE, 0x10005);
  form->RemoveCallWatcher(watcher);
  // The offering line's text is not spelled out here; whatever the window logged first is taken as
  // the expected "after" text.
  const AnsiString offered = Log()[0];
  EXPECT_EQ(watcher.told, (std::vector<AnsiString>{
                              "state 2 with info after: " + offered,
                              "caller Ann after: TAPI Detected CallerID event: Name: Ann Phone: 5551234 Call Type: 0",
                              "digit 5 after: Digit heard: 5 (in-band)", "sent 12 cut after: Digits cut short: 12"}));
}

}  // namespace
