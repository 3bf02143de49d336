// Hold, unhold and blind transfer through the component on the simulated
// line: the events each raises, and that a call taken off hold is not
// announced as a new connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/mkTAPI.h"
#include "component/tests/thread_wiring.h"
#include "platform/testing/pump.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/sim_control.h"
#include "telephony/tests/sim_fixture.h"

namespace {

using telephony::sim::Control;
using teltest::Elapse;

// One raised event: its name, the call handle and, for replies, the status in a.
struct Seen {
  std::string event;
  DWORD hCall = 0;
  DWORD a = 0;
};

// Records the hold-related events it receives, in order, for the tests to count and wait on.
class HeldLine : public TmkTAPI {
 public:
  HeldLine() : TmkTAPI(nullptr) {
    OnCallOfferingEvent = TCallOfferingEvent::FromCallable([this](HCALL h, int, int) {
      seen.push_back({"Offering", h});
    });
    OnCallConnectedEvent =
        TCallConnectedEvent::FromCallable([this](AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL h) {
          seen.push_back({"Connected", h});
        });
    OnCallHoldEvent = TCallHoldEvent::FromCallable([this](HCALL h, bool held) {
      seen.push_back({held ? "Held" : "Resumed", h});
    });
    OnCallDisconnectedEvent = TCallDisconnectedEvent::FromCallable([this](HCALL h) {
      seen.push_back({"Disconnected", h});
    });
    OnCallLineReplyEvent = TCallLineReplyEvent::FromCallable([this](int id, int status) {
      seen.push_back({"Reply", DWORD(id), DWORD(status)});
    });
  }

  // Registers with event notification, opens the device as owner for interactive voice, then
  // starts a message thread that hands each message to DispatchCallEvent.
  void Open(DWORD device) {
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD devices = 0;
    DWORD version = 0x00020000;
    ASSERT_EQ(lineInitializeEx(&FLineApp1, 0, nullptr, nullptr, &devices, &version, &params), 0);
    ASSERT_EQ(lineOpen(FLineApp1, device, &FLine1, 0x00020000, 0, 0, LINECALLPRIVILEGE_OWNER,
                       LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
              0);
    FStopEvent1 = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FMsgThread1.reset(new mkTAPIThread(true));
    WireMessageThread(*FMsgThread1.get(), FLineApp1, params.hEvent, FStopEvent1,
                      TLineMessageDispatch(static_cast<TmkTAPI*>(this), &TmkTAPI::DispatchCallEvent));
    // Resumed only after its wiring is in place.
    FMsgThread1->Resume();
  }

  int Count(const std::string& event) const {
    int n = 0;
    for (const Seen& s : seen) n += s.event == event;
    return n;
  }
  // Serves the hand-overs until the event has been raised `times` times.
  bool WaitFor(const std::string& event, int times = 1) {
    PumpMainQueueUntil([&] { return Count(event) >= times; });
    return Count(event) >= times;
  }

  std::vector<Seen> seen;
};

class HoldCalls : public ::testing::Test {
 protected:
  // Brings each test to an answered call: the simulated line rings, the offering gives the handle,
  // and the answer must be connected before the test body runs.
  void SetUp() override {
    Control::Install(teltest::ManualConfig());
    ASSERT_TRUE(Control::WaitIdle());
    tapi.Open(teltest::kVoiceModem);
    ASSERT_NO_THROW(Control::Ring(teltest::kVoiceModem, "Ann", "5551234"));
    ASSERT_TRUE(Control::WaitIdle());
    ASSERT_TRUE(tapi.WaitFor("Offering"));
    // The offering is the first event recorded, so its handle is the call's.
    call = tapi.seen.front().hCall;
    unsigned long answering = call;
    // A positive result is the request identifier of an asynchronous answer; its outcome arrives
    // later as a reply.
    ASSERT_GT(tapi.AnswerTheLine(answering), 0);
    // Lets simulated time pass so the line can complete the answer.
    Elapse(200);
    ASSERT_TRUE(tapi.WaitFor("Connected"));
  }
  void TearDown() override { Control::Reset(); }

  TScriptedUIScope ui;
  HeldLine tapi;
  HCALL call = 0;
};

}  // namespace

TEST_F(HoldCalls, AResumedCallIsNotConnectedAgain) {
  // A preset value shows whether successful requests write to the error text.
  AnsiString error = "untouched";
  ASSERT_GT(tapi.HoldCall(call, &error), 0);
  Elapse(200);
  ASSERT_TRUE(tapi.WaitFor("Held"));
  ASSERT_GT(tapi.UnholdCall(call, &error), 0);
  Elapse(200);
  ASSERT_TRUE(tapi.WaitFor("Resumed"));
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(tapi.Count("Connected"), 1) << "only the first connection is announced";
  // Three replies: the answer from SetUp, the hold and the unhold, each with status zero.
  EXPECT_EQ(tapi.Count("Reply"), 3);
  for (const Seen& s : tapi.seen) {
    if (s.event == "Reply") {
      EXPECT_EQ(s.a, 0u);
    }
  }

  // Held twice: each return is a resume, never a connection.
  ASSERT_GT(tapi.HoldCall(call), 0);
  Elapse(200);
  ASSERT_GT(tapi.UnholdCall(call), 0);
  Elapse(200);
  ASSERT_TRUE(tapi.WaitFor("Resumed", 2));
  EXPECT_EQ(tapi.Count("Connected"), 1);
}

TEST_F(HoldCalls, RefusalsSayWhichOperationFailedAndWhy) {
  AnsiString error;
  EXPECT_EQ(tapi.UnholdCall(call, &error), LINEERR_INVALCALLSTATE);
  EXPECT_EQ(error, "Error: TmkTAPI::UnholdCall failed: LINEERR_INVALCALLSTATE");
  EXPECT_EQ(tapi.BlindTransferCall(call, "sip:bob@example.org", &error), LINEERR_INVALADDRESS);
  EXPECT_EQ(error, "Error: TmkTAPI::BlindTransferCall failed: LINEERR_INVALADDRESS");
  // Handle zero is refused with an invalid-handle code.
  EXPECT_EQ(tapi.HoldCall(0, &error), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(error, "Error: TmkTAPI::HoldCall failed: LINEERR_INVALCALLHANDLE");
}

TEST_F(HoldCalls, ATransferredCallEndsHere) {
  ASSERT_GT(tapi.BlindTransferCall(call, "5559876"), 0);
  Elapse(200);
  Elapse(50);
  ASSERT_TRUE(tapi.WaitFor("Disconnected"));
  // A blind transfer ends the call without putting it on hold first.
  EXPECT_EQ(tapi.Count("Held"), 0);
}
