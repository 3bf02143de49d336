// Placing, answering, dropping and reading calls through the component, on
// the simulated line, with message thread 1 handing the line's messages over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "component/mkTAPI.h"
#include "component/tests/thread_wiring.h"
#include "platform/os/kernel.h"
#include "platform/testing/pump.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"
#include "telephony/tests/sim_fixture.h"

namespace {

using telephony::sim::Control;
using teltest::Elapse;

// One raised event. a and b hold the event's numeric arguments in the order each handler below
// records them, and text holds caller ID as name/number.
struct Seen {
  std::string event;
  DWORD hCall = 0;
  DWORD a = 0, b = 0;
  std::string text;
};

// A component holding an open line as the open path leaves it (one
// registration, ringing reported, thread 1 dispatching), recording every
// event it raises.
class LineUnderTest : public TmkTAPI {
 public:
  // Each handler appends to seen. Ring stores the line handle in hCall and the ring count in a.
  // Reply stores madeCall as it stands when the reply is raised, so a test can check that the new
  // call's handle was written first.
  LineUnderTest() : TmkTAPI(nullptr) {
    OnCallerIDEvent = TCallerIDEvent::FromCallable([this](AnsiString name, AnsiString number, int type, HCALL h) {
      seen.push_back({"CallerID", h, static_cast<DWORD>(type), 0, std::string(name.c_str()) + "/" + number.c_str()});
    });
    OnCallOfferingEvent = TCallOfferingEvent::FromCallable([this](HCALL h, int mode, int privilege) {
      seen.push_back({"Offering", h, DWORD(mode), DWORD(privilege)});
    });
    OnCallRingEvent = TCallRingEvent::FromCallable([this](int rings, HCALL& line) {
      seen.push_back({"Ring", line, DWORD(rings)});
    });
    OnCallConnectedEvent =
        TCallConnectedEvent::FromCallable([this](AnsiString, DWORD, DWORD, DWORD, AnsiString, AnsiString, HCALL h) {
          seen.push_back({"Connected", h});
        });
    OnCallDisconnectedEvent = TCallDisconnectedEvent::FromCallable([this](HCALL h) {
      seen.push_back({"Disconnected", h});
    });
    OnCallLineReplyEvent = TCallLineReplyEvent::FromCallable([this](int id, int status) {
      // The new call's handle must have reached the caller by now.
      seen.push_back({"Reply", static_cast<DWORD>(madeCall), DWORD(id), DWORD(status)});
    });
    OnCallInfoEvent = TCallInfoEvent::FromCallable([this](LINEMESSAGE* m, LINECALLINFO*) {
      // Only call-state messages are kept: a is the new state and b its mode.
      if (m->dwMessageID == LINE_CALLSTATE) seen.push_back({"State", m->hDevice, m->dwParam1, m->dwParam2});
    });
  }

  // Sets up by hand what OpenDevice leaves on success, without negotiation: one registration,
  // owner and monitor privilege on interactive voice, only ringing reported, and thread 1 wired to
  // DispatchCallEvent. An ASSERT_ in a void function returns at the first failure, leaving the
  // rest unset.
  void Open(DWORD device) {
    LINEINITIALIZEEXPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
    DWORD devices = 0;
    DWORD version = 0x00020000;
    ASSERT_EQ(lineInitializeEx(&FLineApp1, 0, nullptr, nullptr, &devices, &version, &params), 0);
    ASSERT_EQ(lineOpen(FLineApp1, device, &FLine1, 0x00020000, 0, 0,
                       LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
              0);
    ASSERT_EQ(lineSetStatusMessages(FLine1, LINEDEVSTATE_RINGING, 0), 0);
    FStopEvent1 = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FMsgThread1.reset(new mkTAPIThread(true));
    WireMessageThread(*FMsgThread1.get(), FLineApp1, params.hEvent, FStopEvent1,
                      TLineMessageDispatch(static_cast<TmkTAPI*>(this), &TmkTAPI::DispatchCallEvent));
    FMsgThread1->Resume();
  }

  // A zero hCall or a matches anything, so a wanted value of zero cannot be asked for. The first
  // match in the order raised is returned.
  const Seen* Find(const std::string& event, DWORD hCall = 0, DWORD a = 0) const {
    for (const Seen& s : seen)
      if (s.event == event && (hCall == 0 || s.hCall == hCall) && (a == 0 || s.a == a)) return &s;
    return nullptr;
  }
  // Serves the hand-overs until the event has been raised.
  const Seen* WaitFor(const std::string& event, DWORD hCall = 0, DWORD a = 0) {
    PumpMainQueueUntil([&] { return Find(event, hCall, a) != nullptr; });
    return Find(event, hCall, a);
  }

  std::vector<Seen> seen;
  unsigned long madeCall = 0;
};

// Each test installs the manual configuration and waits for the simulation to settle; the tests
// advance it with Elapse. TearDown resets it, and ui scripts the message boxes so a test can count
// them.
class CallControl : public ::testing::Test {
 protected:
  void SetUp() override {
    Control::Install(teltest::ManualConfig());
    ASSERT_TRUE(Control::WaitIdle());
  }
  void TearDown() override { Control::Reset(); }

  TScriptedUIScope ui;
};

// True when no call in the simulator's snapshot still holds h, whatever that call's state.
bool HandleReleased(HCALL h) {
  for (const auto& call : telephony::Snapshot().calls)
    for (HCALL held : call.handles)
      if (held == h) return false;
  return true;
}

}  // namespace

// Ring 1 carries the line's handle. Caller ID follows once 1.5 s have passed, and ring 2 once 6 s
// have passed, as the steps below expect.
TEST_F(CallControl, IncomingCallIsOfferedRingsAnsweredAndReleasedAtIdle) {
  LineUnderTest tapi;
  tapi.Open(teltest::kVoiceModem);
  ASSERT_NO_THROW(Control::Ring(teltest::kVoiceModem, "Ann", "5551234"));
  ASSERT_TRUE(Control::WaitIdle());
  const Seen* offering = tapi.WaitFor("Offering");
  ASSERT_NE(offering, nullptr);
  unsigned long call = offering->hCall;
  EXPECT_EQ(offering->a, LINEOFFERINGMODE_ACTIVE);
  const Seen* ring = tapi.WaitFor("Ring", 0, 1);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->hCall, tapi.Line1()) << "ringing carries the line's handle";

  Elapse(1500);
  const Seen* caller = tapi.WaitFor("CallerID", static_cast<DWORD>(call));
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(caller->text, "Ann/5551234");
  Elapse(4500);
  EXPECT_NE(tapi.WaitFor("Ring", 0, 2), nullptr);

  AnsiString error = "untouched";
  // A positive answer is the request id, which the Reply event's a must match; success leaves the
  // error text alone.
  const long answer = tapi.AnswerTheLine(call, &error);
  ASSERT_GT(answer, 0);
  EXPECT_EQ(error, "untouched");
  Elapse(200);
  EXPECT_NE(tapi.WaitFor("Reply", 0, static_cast<DWORD>(answer)), nullptr);
  EXPECT_NE(tapi.WaitFor("Connected", static_cast<DWORD>(call)), nullptr);

  LINECALLSTATUS* status = nullptr;
  // mkGetCallStatus allocates the record and hands it back, and the caller releases it with
  // std::free.
  ASSERT_EQ(tapi.mkGetCallStatus(call, &status, nullptr), 0);
  EXPECT_EQ(status->dwCallState, LINECALLSTATE_CONNECTED);
  std::free(status);

  ASSERT_NO_THROW(Control::HangUp(teltest::kVoiceModem));
  ASSERT_TRUE(Control::WaitIdle());
  Elapse(50);
  ASSERT_NE(tapi.WaitFor("Disconnected", static_cast<DWORD>(call)), nullptr);
  // The handle must be released by the time Disconnected is seen, and no error box may have been
  // shown.
  EXPECT_TRUE(HandleReleased(static_cast<HCALL>(call)));
  EXPECT_TRUE(telephony::Snapshot().calls.empty());
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// The simulator decides each outcome from the dialled number. Every row uses the same open line
// and clears seen and madeCall first.
TEST_F(CallControl, OutgoingCallsEndAsTheNumberDecides) {
  struct Row {
    const char* number;
    DWORD state;  // the state that tells the outcome
    DWORD mode;
  };
  const Row rows[] = {
      {"5551234", LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE},
      {"5550000", LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
      {"5559999", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
      {"5557777", LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNREACHABLE},
  };
  LineUnderTest tapi;
  tapi.Open(teltest::kVoiceModem);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    tapi.seen.clear();
    tapi.madeCall = 0;
    // A fifth argument of 0 places the call on the open line, and madeCall receives the handle at
    // the reply.
    ASSERT_TRUE(tapi.MakeACall("", row.number, 1, false, 0, &tapi.madeCall));
    Elapse(50);
    const Seen* reply = tapi.WaitFor("Reply");
    ASSERT_NE(reply, nullptr);
    // A zero status in b means the request succeeded.
    EXPECT_EQ(reply->b, 0u);
    const DWORD call = reply->hCall;
    ASSERT_NE(call, 0u) << "the handle reaches the caller's variable at the reply";
    // Advances 34 seconds in all, enough for the longest outcome, so whichever state ends the call
    // has been raised before the wait.
    Elapse(300 + 1200 + 500);
    for (int step = 0; step < 8; ++step) Elapse(4000);  // busy, six unanswered rings, or an answer
    const Seen* outcome = tapi.WaitFor("State", call, row.state);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->b, row.mode);
    if (row.state == LINECALLSTATE_CONNECTED) {
      EXPECT_NE(tapi.Find("Connected", call), nullptr);
      EXPECT_NE(tapi.Find("State", call, LINECALLSTATE_RINGBACK), nullptr);
      unsigned long drop = call;
      // The row that connects must be dropped by the test; CloseCall returns a positive request
      // id.
      EXPECT_GT(tapi.CloseCall(drop), 0);
      Elapse(100);
      Elapse(50);
    } else {
      EXPECT_EQ(tapi.Find("Connected"), nullptr);
    }
    if (row.mode == LINEDISCONNECTMODE_NOANSWER) {
      EXPECT_NE(tapi.Find("State", call, LINECALLSTATE_RINGBACK), nullptr) << "it rang unanswered";
    }
    ASSERT_NE(tapi.WaitFor("Disconnected", call), nullptr);
    EXPECT_TRUE(HandleReleased(call));
  }
  EXPECT_TRUE(telephony::Snapshot().calls.empty());
}

// The component is never opened, so 0xBAD is no call handle and every call-control method refuses
// it.
TEST_F(CallControl, RefusalsComeBackAsResultsWithTheirText) {
  TmkTAPI tapi(nullptr);
  unsigned long bad = 0xBAD;
  AnsiString error;
  EXPECT_EQ(tapi.AnswerTheLine(bad, &error), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(error, "Error: TmkTAPI::AnswerTheLine failed: LINEERR_INVALCALLHANDLE");
  EXPECT_EQ(tapi.AnswerTheLine(bad), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(tapi.CloseCall(bad), LINEERR_INVALCALLHANDLE);
  EXPECT_FALSE(tapi.BlockCall(bad));

  // A 56-byte block is handed in; on failure mkGetCallStatus frees it and sets the pointer to
  // null.
  LINECALLSTATUS* status = static_cast<LINECALLSTATUS*>(std::calloc(1, 56));
  EXPECT_EQ(tapi.mkGetCallStatus(bad, &status, &error), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(status, nullptr) << "the block handed in is released, none handed back";
  EXPECT_EQ(error, "Error: TmkTAPI::mkGetCallStatus failed: LINEERR_INVALCALLHANDLE");

  // No line: the service refuses the placed call; an assisted request needs
  // no line at all.
  EXPECT_FALSE(tapi.MakeACall("Ann", "5551234", 1, false, 0));
  unsigned long dialtone = 0;
  EXPECT_LT(tapi.CheckForDialtone(dialtone), 0);
  // With 1 as the fifth argument, the call is an assisted request, which works without a line.
  EXPECT_TRUE(tapi.MakeACall("Ann", "5551234", 1, false, 1));

  // A refused call says why; an accepted one leaves the text alone.
  unsigned long placed = 0;
  EXPECT_FALSE(tapi.MakeACall("Ann", "5551234", 1, false, 0, &placed, &error));
  EXPECT_EQ(error, "Error: TmkTAPI::MakeACall failed: LINEERR_INVALLINEHANDLE");
  EXPECT_FALSE(tapi.MakeACall("Ann", "", 1, false, 1, &placed, &error));
  EXPECT_EQ(error, "Error: TmkTAPI::MakeACall failed: tapiRequestMakeCall returned -4");
  error = "untouched";
  EXPECT_TRUE(tapi.MakeACall("Ann", "5551234", 1, false, 1, &placed, &error));
  EXPECT_EQ(error, "untouched");
  // An assisted request gives no call handle, so placed stays 0.
  EXPECT_EQ(placed, 0u);
}

TEST_F(CallControl, DialtoneDropAndAGrowingStatusRecord) {
  telephony::sim::Config config = teltest::ManualConfig();
  // Adds 300 bytes to every call-status record, so the record no longer fits in 56 bytes and
  // carries a device blob of its own.
  config.devices[0].info.callStatusExtra = 300;
  Control::Install(config);
  LineUnderTest tapi;
  tapi.Open(teltest::kVoiceModem);
  unsigned long call = 0;
  const long request = tapi.CheckForDialtone(call);
  ASSERT_GT(request, 0);
  EXPECT_EQ(call, 0u) << "written at the reply, not before";
  Elapse(50);
  ASSERT_NE(tapi.WaitFor("Reply", 0, static_cast<DWORD>(request)), nullptr);
  ASSERT_NE(call, 0u);
  ASSERT_NE(tapi.WaitFor("State", static_cast<DWORD>(call), LINECALLSTATE_DIALTONE), nullptr);

  // Asking twice with the same variable: the first block goes before the
  // second fetch, and the record grows to what it needs.
  LINECALLSTATUS* status = nullptr;
  ASSERT_EQ(tapi.mkGetCallStatus(call, &status), 0);
  ASSERT_EQ(tapi.mkGetCallStatus(call, &status), 0);
  EXPECT_EQ(status->dwTotalSize, status->dwNeededSize);
  EXPECT_GT(status->dwTotalSize, 56u);
  EXPECT_EQ(status->dwCallState, LINECALLSTATE_DIALTONE);
  std::free(status);
  // The device's own blob stands where a measuring line's figures would.
  TmkTAPI::TCallQuality quality;
  EXPECT_FALSE(tapi.GetCallQuality(static_cast<HCALL>(call), quality)) << "the blob was taken for figures";

  // BlockCall drops the call; after the Disconnected event, no call remains in the simulator.
  EXPECT_TRUE(tapi.BlockCall(call));
  Elapse(100);
  Elapse(50);
  EXPECT_NE(tapi.WaitFor("Disconnected", static_cast<DWORD>(call)), nullptr);
  EXPECT_TRUE(telephony::Snapshot().calls.empty());
}
