// Calls end to end against the simulated far end: the messages of an
// incoming and an outgoing call in order, owner and monitor registrations,
// and what closing or shutting down leaves behind.
#include <thread>

#include "telephony/tests/sim_fixture.h"

using namespace teltest;
using telephony::sim::FarEndEvent;

namespace {

// Drives calls end to end through the simulated far end and checks the messages each registration
// receives, in order. Control starts rings and hang-ups on the far end, Elapse advances simulated
// time so the next stage of a call happens, and Next or Drain read a registration's queue. The
// helpers compare a drained queue with a list of message ids and first two parameters, search the
// far end's log of what it saw, and read the caller name out of a call's info record. Each test
// opens its own registrations and lines, so no test depends on another's state.
struct Expected {
  DWORD id;
  DWORD p1;
  DWORD p2;
};

// Drains the whole queue, so an extra or missing message fails the size check; the ASSERT returns
// from the helper before the loop can index past either vector. Only dwMessageID, dwParam1 and
// dwParam2 are compared, never hDevice or dwParam3.
void ExpectMessages(const App& a, const std::vector<Expected>& expected) {
  const auto got = Drain(a);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].dwMessageID, expected[i].id) << "message " << i;
    EXPECT_EQ(got[i].dwParam1, expected[i].p1) << "message " << i;
    EXPECT_EQ(got[i].dwParam2, expected[i].p2) << "message " << i;
  }
}

// An empty detail matches any event of that kind, so callers that care only about the kind can
// leave it out.
bool FarEndSaw(FarEndEvent::Kind kind, const std::string& detail = {}) {
  for (const auto& e : Control::FarEnd())
    if (e.kind == kind && (detail.empty() || e.detail == detail)) return true;
  return false;
}

// The 1024-byte block leaves room behind the fixed part for the variable strings, which
// dwTotalSize tells the service it may fill. The name is read from dwCallerIDNameOffset, counted
// from the start of the record, up to its first zero byte.
std::string CallerName(HCALL call) {
  std::vector<BYTE> block(1024);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = static_cast<DWORD>(block.size());
  EXPECT_EQ(lineGetCallInfo(call, info), 0);
  return std::string(reinterpret_cast<const char*>(block.data()) + info->dwCallerIDNameOffset);
}

class CallFlow : public SimTest {};

TEST_F(CallFlow, IncomingCallFromOfferToIdle) {
  const App a = Initialize();
  const HLINE line =
      Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE);
  // Ring messages arrive only because RINGING is asked for here; the owner/monitor test leaves it
  // out and gets no ring message.
  ASSERT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, 0), 0);
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Ann Example", "5551234", 0, 0));
  ASSERT_TRUE(Control::WaitIdle());

  const LINEMESSAGE newCall = Next(a);
  ASSERT_EQ(newCall.dwMessageID, LINE_APPNEWCALL);
  EXPECT_EQ(newCall.hDevice, line);
  EXPECT_EQ(newCall.dwParam3, LINECALLPRIVILEGE_OWNER);
  // The new call's handle comes in dwParam2 of LINE_APPNEWCALL, and every later call message
  // carries it as hDevice.
  const HCALL call = newCall.dwParam2;
  const LINEMESSAGE offering = Next(a);
  EXPECT_EQ(offering.hDevice, call);
  EXPECT_EQ(offering.dwMessageID, LINE_CALLSTATE);
  EXPECT_EQ(offering.dwParam1, LINECALLSTATE_OFFERING);
  EXPECT_EQ(offering.dwParam2, LINEOFFERINGMODE_ACTIVE);
  EXPECT_EQ(offering.dwParam3, LINECALLPRIVILEGE_OWNER);
  const LINEMESSAGE ring = Next(a);
  EXPECT_EQ(ring.hDevice, line);
  EXPECT_EQ(ring.dwMessageID, LINE_LINEDEVSTATE);
  EXPECT_EQ(ring.dwParam1, LINEDEVSTATE_RINGING);
  // dwParam3 of a ring message counts the rings: 1 here, and 2 after the further 4500 ms below,
  // which makes 6000 ms since the ring started.
  EXPECT_EQ(ring.dwParam3, 1u);
  EXPECT_EQ(WaitForSingleObject(a.event, 0), WAIT_TIMEOUT) << "event must reset once the queue is empty";

  Elapse(1500);  // caller identity after the first ring
  ExpectMessages(a, {{LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0}});
  EXPECT_EQ(CallerName(call), "Ann Example");
  Elapse(4500);
  const auto second = Drain(a);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].dwParam3, 2u);

  // A positive result is the request id; the LINE_REPLY below echoes it in dwParam1, with result 0
  // in dwParam2.
  const LONG answer = lineAnswer(call, nullptr, 0);
  ASSERT_GT(answer, 0);
  Elapse(200);
  ExpectMessages(a, {{LINE_REPLY, static_cast<DWORD>(answer), 0},
                     {LINE_CALLSTATE, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}});
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Answered));

  ASSERT_NO_THROW(Control::HangUp(kVoiceModem));
  ASSERT_TRUE(Control::WaitIdle());
  Elapse(50);
  ExpectMessages(a, {{LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL},
                     {LINE_CALLSTATE, LINECALLSTATE_IDLE, 0}});
  EXPECT_EQ(lineDeallocateCall(call), 0);
  // The second deallocation is refused, which shows the first one removed the handle.
  EXPECT_EQ(lineDeallocateCall(call), LINEERR_INVALCALLHANDLE);
  EXPECT_TRUE(telephony::Snapshot().calls.empty());
}

TEST_F(CallFlow, OutgoingCallWritesHandleBeforeReplyAndProgressesToConnected) {
  const App a = Initialize();
  const HLINE line = Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  HCALL call = 0;
  const LONG request = lineMakeCall(line, &call, "5551234", 0, nullptr);
  ASSERT_GT(request, 0);
  // lineMakeCall returns before the call exists, so the caller's storage keeps its 0 until the
  // request completes.
  EXPECT_EQ(call, 0u) << "the handle is written when the request completes";
  Elapse(50);
  const LINEMESSAGE reply = Next(a);
  ASSERT_EQ(reply.dwMessageID, LINE_REPLY);
  EXPECT_EQ(reply.dwParam1, static_cast<DWORD>(request));
  EXPECT_EQ(reply.dwParam2, 0u);
  ASSERT_NE(call, 0u);
  const LINEMESSAGE dialtone = Next(a);
  EXPECT_EQ(dialtone.hDevice, call);
  EXPECT_EQ(dialtone.dwParam1, LINECALLSTATE_DIALTONE);
  EXPECT_EQ(dialtone.dwParam3, LINECALLPRIVILEGE_OWNER);
  // Stages follow fixed delays: the 50 ms above gave the reply and dial tone, 300 ms gives
  // dialling, 1200 ms proceeding and 500 ms ringback. Nothing is drained in between, so the list
  // below also checks their order.
  Elapse(300);
  Elapse(1200);
  Elapse(500);
  Elapse(4000);
  Elapse(4000);  // two rings of ringback, then the far end answers
  ExpectMessages(a, {{LINE_CALLSTATE, LINECALLSTATE_DIALING, 0},
                     {LINE_CALLSTATE, LINECALLSTATE_PROCEEDING, 0},
                     {LINE_CALLSTATE, LINECALLSTATE_RINGBACK, 0},
                     {LINE_CALLSTATE, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}});
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Dialled, "5551234"));

  const LONG drop = lineDrop(call, nullptr, 0);
  ASSERT_GT(drop, 0);
  Elapse(100);
  // A call dropped here goes straight to IDLE, with no DISCONNECTED message in between.
  ExpectMessages(a, {{LINE_REPLY, static_cast<DWORD>(drop), 0}, {LINE_CALLSTATE, LINECALLSTATE_IDLE, 0}});
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Dropped));
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

TEST_F(CallFlow, FarEndOutcomesFollowTheNumberDialled) {
  struct Row {
    const char* number;
    std::vector<Expected> tail;  // after PROCEEDING
  };
  // Each number makes the far end react differently: busy, unreachable, or ringing without an
  // answer until the caller gives up.
  const std::vector<Row> rows = {
      {"5550000",
       {{LINE_CALLSTATE, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
        {LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY},
        {LINE_CALLSTATE, LINECALLSTATE_IDLE, 0}}},
      {"5557777",
       {{LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNREACHABLE},
        {LINE_CALLSTATE, LINECALLSTATE_IDLE, 0}}},
      {"5559999",
       {{LINE_CALLSTATE, LINECALLSTATE_RINGBACK, 0},
        {LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
        {LINE_CALLSTATE, LINECALLSTATE_IDLE, 0}}},
  };
  const App a = Initialize();
  const HLINE line = Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    HCALL call = 0;
    ASSERT_GT(lineMakeCall(line, &call, row.number, 0, nullptr), 0);
    // 50 + 300 + 1200 ms reaches PROCEEDING, as in the outgoing call test; those four messages are
    // thrown away so that only the tail is compared.
    Elapse(50 + 300 + 1200);
    Drain(a);                                           // reply, dial tone, dialling, proceeding
    for (int step = 0; step < 8; ++step) Elapse(4000);  // enough for busy, six unanswered rings and idle
    ExpectMessages(a, row.tail);
    // Every tail ends in IDLE, so deallocation succeeds, and the loop can run the next row on the
    // same line.
    EXPECT_EQ(lineDeallocateCall(call), 0);
  }
}

TEST_F(CallFlow, OwnerAndMonitorRegistrationsEachGetTheirOwnHandle) {
  const App owner = Initialize("owner");
  const App monitor = Initialize("monitor");
  Open(owner, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  Open(monitor, kVoiceModem, LINECALLPRIVILEGE_MONITOR, 0);
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Bob", "5550123"));
  Elapse(1500);
  const auto ownerSeen = Drain(owner);
  const auto monitorSeen = Drain(monitor);
  ASSERT_EQ(ownerSeen.size(), 3u);  // new call, offering, caller id (no ring: not asked for)
  ASSERT_EQ(monitorSeen.size(), 3u);
  EXPECT_EQ(ownerSeen[1].dwParam3, LINECALLPRIVILEGE_OWNER);
  EXPECT_EQ(monitorSeen[1].dwParam3, LINECALLPRIVILEGE_MONITOR);
  // Entry 1 is each queue's first call-state message, and its hDevice is that registration's own
  // handle for the shared call.
  const HCALL ownerCall = ownerSeen[1].hDevice;
  const HCALL monitorCall = monitorSeen[1].hDevice;
  EXPECT_NE(ownerCall, monitorCall);
  EXPECT_EQ(monitorSeen[2].dwMessageID, LINE_CALLINFO);
  // Without ownership, answering and dropping are refused at once with an error code instead of a
  // request id.
  EXPECT_EQ(lineAnswer(monitorCall, nullptr, 0), LINEERR_NOTOWNER);
  EXPECT_EQ(lineDrop(monitorCall, nullptr, 0), LINEERR_NOTOWNER);

  ASSERT_GT(lineAnswer(ownerCall, nullptr, 0), 0);
  Elapse(200);
  EXPECT_EQ(Drain(owner).size(), 2u);  // reply, connected
  const auto monitorConnected = Drain(monitor);
  ASSERT_EQ(monitorConnected.size(), 1u);
  EXPECT_EQ(monitorConnected[0].dwParam1, LINECALLSTATE_CONNECTED);
  EXPECT_EQ(monitorConnected[0].dwParam3, 0u) << "the privilege comes only with a handle's first state";
  // The owner cannot walk away from a live call; the monitor can.
  EXPECT_EQ(lineDeallocateCall(ownerCall), LINEERR_INVALCALLSTATE);
  EXPECT_EQ(lineDeallocateCall(monitorCall), 0);
}

TEST_F(CallFlow, LegacyModemFallbackSplitsOwnerAndMonitor) {
  // The legacy modem refuses owner+voice, so a caller opens it twice:
  // owner for data-modem calls on one registration, monitor for voice on another.
  const App monitor = Initialize("monitor");
  const App owner = Initialize("owner");
  HLINE refused = 0;
  EXPECT_EQ(
      lineOpen(monitor.app, kLegacyModem, &refused, TAPI_VERSION2_0, 0, 0, 6, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
      LINEERR_INVALMEDIAMODE);
  Open(owner, kLegacyModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM);
  Open(monitor, kLegacyModem, LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE);
  ASSERT_NO_THROW(Control::Ring(kLegacyModem, "", "5550999"));
  ASSERT_TRUE(Control::WaitIdle());
  // Entry 1 is the first call-state message, whose dwParam3 carries the privilege that
  // registration's handle received.
  EXPECT_EQ(Drain(owner)[1].dwParam3, LINECALLPRIVILEGE_OWNER);
  EXPECT_EQ(Drain(monitor)[1].dwParam3, LINECALLPRIVILEGE_MONITOR);
}

TEST_F(CallFlow, ClosingTheOwnerLineHangsUpItsCallAndForgetsItsRequests) {
  const App owner = Initialize("owner");
  const App monitor = Initialize("monitor");
  const HLINE line = Open(owner, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  Open(monitor, kVoiceModem, LINECALLPRIVILEGE_MONITOR, 0);
  // A nonzero value that is never a real handle; any write into the storage would overwrite it.
  HCALL storage = 0xABCD;
  ASSERT_GT(lineMakeCall(line, &storage, "5551234", 0, nullptr), 0);
  ASSERT_EQ(lineClose(line), 0);
  // 50 + 300 ms is when the reply and the dialling stage would have arrived, had the line stayed
  // open.
  Elapse(50 + 300);
  EXPECT_EQ(storage, 0xABCDu) << "a closed line's request must not write into the caller's storage";
  EXPECT_TRUE(Drain(owner).empty());
  EXPECT_TRUE(Drain(monitor).empty()) << "a call dropped before it was placed never shows";
  EXPECT_TRUE(telephony::Snapshot().calls.empty());
  // Closing the line invalidated its handle, so a second close is refused.
  EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);

  // A connected call owned by a closing line ends for its monitors.
  const HLINE again = Open(owner, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Cy", "5550111"));
  ASSERT_TRUE(Control::WaitIdle());
  const HCALL call = Drain(owner)[1].hDevice;
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  Elapse(200);
  Drain(monitor);
  ASSERT_EQ(lineClose(again), 0);
  Elapse(100);
  const auto end = Drain(monitor);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back().dwParam1, LINECALLSTATE_IDLE);
  EXPECT_TRUE(FarEndSaw(FarEndEvent::Kind::Dropped));
}

TEST_F(CallFlow, ShutdownWithMessagesQueuedClosesTheEventAndWakesWaiters) {
  // Taken before Initialize, so the final comparison shows that shutdown released every handle the
  // registration created.
  const std::size_t before = platform::LiveHandleCount();
  const App a = Initialize();
  Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Dee", "5550222"));
  ASSERT_TRUE(Control::WaitIdle());
  // The queued ring messages hold the event signalled.
  ASSERT_EQ(WaitForSingleObject(a.event, 0), WAIT_OBJECT_0);

  DWORD waited = 0;
  LONG fetched = 0;
  // The loop spins while the wait succeeds and stops on the first other result, which the test
  // expects to be WAIT_FAILED once shutdown has closed the event.
  std::thread eventWaiter([&] {
    // Waits past the queued messages: the event stays signalled while they wait.
    while ((waited = WaitForSingleObject(a.event, 5000)) == WAIT_OBJECT_0) std::this_thread::yield();
  });
  const App b = Initialize("waiter");
  std::thread messageWaiter([&] {
    LINEMESSAGE message{};
    // b's queue stays empty, so this wait returns only when b is shut down, with
    // LINEERR_INVALAPPHANDLE.
    fetched = lineGetMessage(b.app, &message, INFINITE);
  });
  ASSERT_EQ(lineShutdown(a.app), 0);
  ASSERT_EQ(lineShutdown(b.app), 0);
  eventWaiter.join();
  messageWaiter.join();
  EXPECT_EQ(waited, WAIT_FAILED);
  EXPECT_EQ(fetched, LINEERR_INVALAPPHANDLE);
  EXPECT_EQ(lineShutdown(a.app), LINEERR_INVALAPPHANDLE);
  LINEMESSAGE message{};
  EXPECT_EQ(lineGetMessage(a.app, &message, 0), LINEERR_INVALAPPHANDLE);
  Elapse(1500);  // the far end goes on reporting to nobody
  EXPECT_EQ(platform::LiveHandleCount(), before);
}

TEST_F(CallFlow, CallerGivesUpAfterItsRingsAndStatusMessagesFilterRinging) {
  const App a = Initialize();
  const HLINE line = Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  EXPECT_EQ(lineSetStatusMessages(line, LINEDEVSTATE_RINGING, LINEADDRESSSTATE_INUSEONE), 0);
  // Caller identity is blocked, and the caller gives up after 2 rings.
  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "", "", LINECALLPARTYID_BLOCKED, 2));
  // Elapse(0) delivers the offer, each 6000 ms gives one ring, and the final 50 ms gives the
  // disconnect and idle.
  Elapse(0);
  Elapse(6000);
  Elapse(6000);
  Elapse(50);
  std::vector<DWORD> ids;
  // Call states are shifted left by 8 so that, in one vector, they cannot be mistaken for message
  // ids.
  for (const auto& m : Drain(a)) ids.push_back(m.dwMessageID == LINE_CALLSTATE ? m.dwParam1 << 8 : m.dwMessageID);
  // ADDRESSSTATE appears only because INUSEONE was asked for above, and CALLINFO still arrives
  // although the caller's identity is blocked.
  EXPECT_EQ(ids, (std::vector<DWORD>{LINE_APPNEWCALL, LINE_ADDRESSSTATE, LINECALLSTATE_OFFERING << 8, LINE_LINEDEVSTATE,
                                     LINE_CALLINFO, LINE_LINEDEVSTATE, LINECALLSTATE_DISCONNECTED << 8,
                                     LINECALLSTATE_IDLE << 8}));
}

}  // namespace
