#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/FormTAPIMain.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

namespace {

class WindowEvents : public ::testing::Test {
 protected:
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
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(WindowEvents, AnErrorIsLoggedAndShownOnce) {
  form->mkTAPI->OnTapiError("lineOpen failed", 3, 1);
  const AnsiString text = "Internal TAPI error in section [3] function [1] msg: lineOpen failed";
  EXPECT_EQ(Log(), std::vector<AnsiString>{text});
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].kind, TScriptedUI::Box::Kind::Information);
  EXPECT_EQ(ui->Boxes()[0].text, text);
}

TEST_F(WindowEvents, EveryMessageGetsOneDecodedLineWithOrWithoutCallInformation) {
  LINEMESSAGE message{};
  message.dwMessageID = 1;    // LINE_CALLINFO
  message.dwParam1 = 0x8000;  // caller ID
  form->mkTAPI->OnCallInfoEvent(&message, nullptr);
  LINECALLINFO info{};
  info.dwCallerIDFlags = 0x0C;
  form->mkTAPI->OnCallInfoEvent(&message, &info);
  form->mkTAPI->OnCallInfoEvent(nullptr, &info);
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("dwCallerIDFlags: [N/A]"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("dwCallerIDFlags: [12]"), std::string::npos) << log[1];
}

}  // namespace
