// Hold, unhold and blind transfer through the line service against the
// simulated far end: which handle and state each request takes, the
// messages a held, resumed and handed-on call sends, and a second call
// offered while the first is held.
#include "telephony/tests/digit_line.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;
using telephony::sim::FarEndEvent;

namespace {

// Scans every far-end event the simulator has recorded so far and returns true on the first one of
// `kind`. An empty `detail` accepts any detail. An event left by an earlier step of the same test
// also counts.
bool FarEndSaw(FarEndEvent::Kind kind, const std::string& detail = {}) {
  for (const auto& e : Control::FarEnd())
    if (e.kind == kind && (detail.empty() || e.detail == detail)) return true;
  return false;
}

// Queries the call status into a record sized exactly to LINECALLSTATUS and fails the test if the
// query errs. It returns the whole dwCallFeatures mask, so callers AND it with the bits they care
// about.
DWORD Features(HCALL call) {
  LINECALLSTATUS status{};
  status.dwTotalSize = sizeof status;
  EXPECT_EQ(lineGetCallStatus(call, &status), 0);
  return status.dwCallFeatures;
}

// The messages of the registration, read until one of `id` on `call` comes.
LINEMESSAGE NextOf(const App& a, DWORD id, HCALL call = 0) {
  // Reads at most 50 messages and discards each one that does not match. Messages queued before
  // the match are consumed and lost to later reads.
  for (int i = 0; i < 50; ++i) {
    const LINEMESSAGE m = Next(a);
    // An ID of 0xFFFFFFFF ends the search early. It is the same ID this helper returns on failure.
    if (m.dwMessageID == 0xFFFFFFFF) break;
    // A `call` of 0 accepts the message from any device.
    if (m.dwMessageID == id && (call == 0 || m.hDevice == call)) return m;
  }
  // The failure is recorded but the test goes on. The returned message has zero parameters, so a
  // caller reading dwParam2 as a call handle gets 0.
  ADD_FAILURE() << "no message " << id;
  return LINEMESSAGE{0, 0xFFFFFFFF, 0, 0, 0, 0};
}

// Builds one incoming call in one of three states. Each builder calls the one before it: Held runs
// Connected, which runs Offered. Each builder leaves the owner's queue drained.
class HoldTransfer : public SimTest {
 protected:
  // An incoming call on the voice modem, offered to the owner and watched by
  // a monitor registration.
  HCALL Offered() {
    // Every call opens two new registrations. Building a second call in the same test therefore
    // needs the fixture reset first, as the table test does.
    owner = Initialize("owner");
    monitor = Initialize("monitor");
    line = Open(owner, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
    Open(monitor, kVoiceModem, LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE);
    // Waiting for idle after ringing ensures both registrations have their new-call messages
    // queued before they are read.
    EXPECT_NO_THROW(Control::Ring(kVoiceModem, "Ann", "5551234", 0, 0));
    EXPECT_TRUE(Control::WaitIdle());
    // dwParam2 of LINE_APPNEWCALL is the receiving registration's own handle to the call. The
    // owner and the monitor each get a separate one.
    const HCALL call = NextOf(owner, LINE_APPNEWCALL).dwParam2;
    watcher = NextOf(monitor, LINE_APPNEWCALL).dwParam2;
    // Emptying both queues here means each test sees only the messages its own requests cause.
    Drain(owner);
    Drain(monitor);
    return call;
  }
  HCALL Connected() {
    const HCALL call = Offered();
    // An accepted answer returns a positive request ID, and the state change arrives only after
    // time elapses.
    EXPECT_GT(lineAnswer(call, nullptr, 0), 0);
    Elapse(200);
    EXPECT_EQ(NextOf(owner, LINE_CALLSTATE, call).dwParam1, LINECALLSTATE_CONNECTED);
    Drain(owner);
    return call;
  }
  HCALL Held() {
    const HCALL call = Connected();
    // Hold works the same way: a positive request ID first, then ONHOLD after the elapse.
    EXPECT_GT(lineHold(call), 0);
    Elapse(200);
    EXPECT_EQ(NextOf(owner, LINE_CALLSTATE, call).dwParam1, LINECALLSTATE_ONHOLD);
    Drain(owner);
    return call;
  }

  // The two registrations made by Offered.
  App owner;
  App monitor;
  // The owner's open line on the voice modem.
  HLINE line = 0;
  // The monitor registration's handle to the same call the owner holds, set by Offered.
  HCALL watcher = 0;
};

TEST_F(HoldTransfer, EachRequestTakesOnlyAnOwnerInTheRightState) {
  enum class Fn { Hold, Unhold, Transfer };
  enum class State { Offering, Connected, OnHold };
  struct Case {
    State state;
    Fn fn;
    bool byMonitor;
    LONG expected;  // 1: accepted (a request id)
  };
  const Case cases[] = {
      {State::Offering, Fn::Hold, false, LINEERR_INVALCALLSTATE},
      {State::Offering, Fn::Unhold, false, LINEERR_INVALCALLSTATE},
      {State::Offering, Fn::Transfer, false, LINEERR_INVALCALLSTATE},
      {State::Connected, Fn::Hold, false, 1},
      {State::Connected, Fn::Unhold, false, LINEERR_INVALCALLSTATE},
      {State::Connected, Fn::Transfer, false, 1},
      {State::Connected, Fn::Hold, true, LINEERR_NOTOWNER},
      {State::Connected, Fn::Transfer, true, LINEERR_NOTOWNER},
      {State::OnHold, Fn::Hold, false, LINEERR_INVALCALLSTATE},
      {State::OnHold, Fn::Unhold, false, 1},
      {State::OnHold, Fn::Transfer, false, LINEERR_INVALCALLSTATE},
      {State::OnHold, Fn::Unhold, true, LINEERR_NOTOWNER},
  };
  // Each case builds its own call in the wanted state and issues exactly one request, from the
  // owner or from the monitor.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << " fn " << static_cast<int>(c.fn)
                                    << " monitor " << c.byMonitor);
    const HCALL owned = c.state == State::Offering ? Offered() : c.state == State::Connected ? Connected() : Held();
    const HCALL call = c.byMonitor ? watcher : owned;
    // A blind transfer always targets the same plain phone number, so only the call's state and
    // privilege decide the result.
    const LONG got = c.fn == Fn::Hold     ? lineHold(call)
                     : c.fn == Fn::Unhold ? lineUnhold(call)
                                          : lineBlindTransfer(call, "5559876", 0);
    // An accepted request returns a request ID whose value is not fixed, so only its sign is
    // checked.
    if (c.expected == 1) {
      EXPECT_GT(got, 0);
    } else {
      EXPECT_EQ(got, c.expected);
    }
    // The fixture is torn down and set up again so that the next case starts from a fresh setup
    // rather than on top of this case's call.
    TearDown();
    SetUp();
  }
}

TEST_F(HoldTransfer, HandlesAndAddressesAreCheckedBeforeTheProvider) {
  const HCALL call = Connected();
  EXPECT_EQ(lineHold(0), LINEERR_INVALCALLHANDLE);
  // Adding 1000 gives a handle value that was never handed out.
  EXPECT_EQ(lineUnhold(call + 1000), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(lineBlindTransfer(0, "5559876", 0), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(lineBlindTransfer(call, nullptr, 0), LINEERR_INVALPOINTER);
  EXPECT_EQ(lineBlindTransfer(call, "", 0), LINEERR_INVALADDRESS);
  EXPECT_EQ(lineBlindTransfer(call, "sip:bob@example.org", 0), LINEERR_INVALADDRESS)
      << "a telephone line takes phone numbers only";
  // A 256-digit number is refused for its length alone: every character is a valid digit.
  EXPECT_EQ(lineBlindTransfer(call, std::string(256, '5').c_str(), 0), LINEERR_INVALADDRESS);
  // After a full second, an empty owner queue shows that none of the refused calls produced a
  // LINE_REPLY.
  Elapse(1000);
  EXPECT_TRUE(Drain(owner).empty()) << "a refused request reaches nobody";
}

TEST_F(HoldTransfer, HoldEndsGatheringAndResumingConnectsAgain) {
  const HCALL call = Connected();
  // While connected, the owner may hold or transfer but not unhold.
  EXPECT_EQ(Features(call) & (LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER | LINECALLFEATURE_UNHOLD),
            LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER);
  // The monitor's handle to the same call offers neither hold nor transfer.
  EXPECT_EQ(Features(watcher) & (LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER), 0u);
  char digits[8] = {};
  // Starts a gathering of up to four DTMF digits ending at "#", so the hold has something to
  // cancel.
  ASSERT_EQ(lineGatherDigits(call, LINEDIGITMODE_DTMF, digits, 4, "#", 0, 0), 0);

  const LONG hold = lineHold(call);
  ASSERT_GT(hold, 0);
  Elapse(200);
  auto got = Drain(owner);
  // Hold yields exactly three messages, in this order: the reply, the gathering's end with
  // LINEGATHERTERM_CANCEL, then ONHOLD.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].dwMessageID, LINE_REPLY);
  EXPECT_EQ(got[0].dwParam1, static_cast<DWORD>(hold));
  // A reply's dwParam2 of 0 means the request succeeded; dwParam1 echoes the request ID.
  EXPECT_EQ(got[0].dwParam2, 0u);
  EXPECT_EQ(got[1].dwMessageID, LINE_GATHERDIGITS) << "a gathering ends before the state that ends it";
  EXPECT_EQ(got[1].dwParam1, LINEGATHERTERM_CANCEL);
  EXPECT_EQ(got[2].dwMessageID, LINE_CALLSTATE);
  EXPECT_EQ(got[2].dwParam1, LINECALLSTATE_ONHOLD);
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Held));
  // While on hold, unhold is the only one of these features offered; tone generation is withdrawn
  // as well.
  EXPECT_EQ(Features(call) & (LINECALLFEATURE_HOLD | LINECALLFEATURE_UNHOLD | LINECALLFEATURE_GENERATETONE),
            LINECALLFEATURE_UNHOLD);
  EXPECT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 0, 0, nullptr), LINEERR_INVALCALLSTATE);

  const LONG unhold = lineUnhold(call);
  ASSERT_GT(unhold, 0);
  Elapse(200);
  got = Drain(owner);
  // Unhold yields two messages: the reply, then CONNECTED in active mode.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].dwParam1, static_cast<DWORD>(unhold));
  EXPECT_EQ(got[1].dwParam1, LINECALLSTATE_CONNECTED);
  EXPECT_EQ(got[1].dwParam2, LINECONNECTEDMODE_ACTIVE);
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Resumed));
  EXPECT_EQ(lineGenerateTone(call, LINETONEMODE_BEEP, 0, 0, nullptr), 0) << "the media stream is back";
}

TEST_F(HoldTransfer, TransferEndsTheCallHere) {
  const HCALL call = Connected();
  const LONG transfer = lineBlindTransfer(call, "5559876", 0);
  ASSERT_GT(transfer, 0);
  // Only after both waits does the owner queue hold all three messages: the reply, DISCONNECTED in
  // normal mode, and IDLE.
  Elapse(200);
  Elapse(50);
  const auto got = Drain(owner);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].dwParam1, static_cast<DWORD>(transfer));
  EXPECT_EQ(got[0].dwParam2, 0u);
  EXPECT_EQ(got[1].dwParam1, LINECALLSTATE_DISCONNECTED);
  EXPECT_EQ(got[1].dwParam2, LINEDISCONNECTMODE_NORMAL);
  EXPECT_EQ(got[2].dwParam1, LINECALLSTATE_IDLE);
  // The far end records the transfer with its destination number as the detail.
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Transferred, "5559876"));
}

TEST_F(HoldTransfer, ASecondCallRingsWhileTheFirstIsHeld) {
  // While one call is still ringing, a second ring is refused with CommandRefused.
  EXPECT_NO_THROW(Control::Ring(kVoiceModem, "Ann", "5551234", 0, 0));
  ASSERT_TRUE(Control::WaitIdle());
  EXPECT_THROW(Control::Ring(kVoiceModem, "Bob", "5550000", 0, 0), telephony::sim::CommandRefused)
      << "a ringing call leaves no room for another";
  // A simulator reset followed by SetUp gives the held-call half of the test a fresh start.
  Control::Reset();
  SetUp();

  const HCALL first = Held();
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Bob", "5550000", 0, 0));
  ASSERT_TRUE(Control::WaitIdle());
  // Only the owner's queue is read here; the monitor's messages for the second call are left
  // unread.
  const HCALL second = NextOf(owner, LINE_APPNEWCALL).dwParam2;
  ASSERT_NE(second, first);
  EXPECT_EQ(NextOf(owner, LINE_CALLSTATE, second).dwParam1, LINECALLSTATE_OFFERING);
  ASSERT_GT(lineAnswer(second, nullptr, 0), 0);
  Elapse(200);
  EXPECT_EQ(NextOf(owner, LINE_CALLSTATE, second).dwParam1, LINECALLSTATE_CONNECTED);

  // Taking the first back puts the second on hold: one call talks at a time.
  ASSERT_GT(lineUnhold(first), 0);
  Elapse(200);
  // Unholding the first call yields its reply, then ONHOLD for the second call, then CONNECTED for
  // the first, in that order.
  const auto got = Drain(owner);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].dwMessageID, LINE_REPLY);
  EXPECT_EQ(got[1].hDevice, second);
  EXPECT_EQ(got[1].dwParam1, LINECALLSTATE_ONHOLD);
  EXPECT_EQ(got[2].hDevice, first);
  EXPECT_EQ(got[2].dwParam1, LINECALLSTATE_CONNECTED);
}

TEST_F(HoldTransfer, CapabilitiesNameHoldAndTransfer) {
  const App a = Initialize();
  // A 4096-byte block is large enough here for the whole address record in one query.
  std::vector<BYTE> block(4096);
  auto* caps = reinterpret_cast<LINEADDRESSCAPS*>(block.data());
  caps->dwTotalSize = static_cast<DWORD>(block.size());
  ASSERT_EQ(lineGetAddressCaps(a.app, kVoiceModem, 0, a.version, 0, caps), 0);
  EXPECT_EQ(caps->dwCallFeatures & (LINECALLFEATURE_HOLD | LINECALLFEATURE_UNHOLD | LINECALLFEATURE_BLINDTRANSFER),
            LINECALLFEATURE_HOLD | LINECALLFEATURE_UNHOLD | LINECALLFEATURE_BLINDTRANSFER);
  // ONHOLD must also appear among the call states the address can report.
  EXPECT_NE(caps->dwCallStates & LINECALLSTATE_ONHOLD, 0u);
}

// A device whose provider cannot hold, and a hold the far end makes: what
// a connection's end stops stays stopped when the call comes back.
class FarEndHold : public DigitLineTest {};

// DigitLineTest's device has a provider with no hold, so hold and transfer are refused outright
// and left out of the call features.
TEST_F(FarEndHold, ALineWithoutHoldRefusesItAndAFarEndHoldStopsWatching) {
  const DigitCall c = Call(kHears);
  EXPECT_EQ(lineHold(c.owner), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(lineBlindTransfer(c.owner, "5559876", 0), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(Features(c.owner) & (LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER), 0u);

  // Digit monitoring is started on the monitor's handle, not the owner's.
  ASSERT_EQ(lineMonitorDigits(c.monitor, LINEDIGITMODE_DTMF), 0);
  // The provider's events drive the far-end hold and resume directly, without any line API
  // request.
  provider->events->CallState(c.key, LINECALLSTATE_ONHOLD, 0);
  provider->events->CallState(c.key, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
  // A digit pressed after the call resumes is not reported, because the hold ended the monitoring.
  // Asking again brings back exactly one report.
  Press(c, "5");
  EXPECT_TRUE(Taken(monitor, LINE_MONITORDIGITS).empty()) << "watching is asked for again after a hold";
  ASSERT_EQ(lineMonitorDigits(c.monitor, LINEDIGITMODE_DTMF), 0);
  Press(c, "6");
  EXPECT_EQ(Taken(monitor, LINE_MONITORDIGITS).size(), 1u);
}

}  // namespace
