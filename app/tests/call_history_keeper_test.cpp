// The keeper as the window drives it: each case is a call's events in the
// order the window tells them, and the record the store was last handed.
#include "app/history/call_history_keeper.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "telephony/tapi_constants.h"

namespace {

using history::CallHistoryKeeper;
using history::CallRecord;
using history::Direction;

// Call information as the line hands it: the fixed part, then the texts
// its offsets point at.
struct Info {
  // The fixed part comes first and the texts follow it, so offsets measured from the start of Info
  // land in texts.
  LINECALLINFO info{};
  // Holds the number and then the name, each with its terminating zero, back to back.
  char texts[128]{};

  Info(DWORD origin, DWORD callerFlags, const char* number = "", const char* name = "") {
    // Both sizes are the whole Info with the texts included, so every offset and size written
    // below falls inside the used size.
    info.dwTotalSize = info.dwUsedSize = sizeof *this;
    info.dwOrigin = origin;
    info.dwCallerIDFlags = callerFlags;
    // Texts start right after the fixed part. For example, "5551234" takes 8 bytes at offset
    // sizeof info, and the name starts 8 bytes later.
    DWORD at = sizeof info;
    auto put = [&](const char* text, DWORD& size, DWORD& offset) {
      // The size counts the terminating zero, so an empty text still has size 1 and its own
      // offset.
      size = static_cast<DWORD>(std::strlen(text) + 1);
      offset = at;
      std::memcpy(reinterpret_cast<char*>(this) + at, text, size);
      at += size;
    };
    put(number, info.dwCallerIDSize, info.dwCallerIDOffset);
    put(name, info.dwCallerIDNameSize, info.dwCallerIDNameOffset);
  }
};

// Each test gets a fresh keeper that saves into `saved` and reads its time from `now`, so a test
// sets the clock before an event.
struct Fixture {
  std::int64_t now = 0;
  std::vector<CallRecord> saved;
  CallHistoryKeeper keeper{[this](const CallRecord& r) { saved.push_back(r); }, [this] { return now; }};
  // Moves the clock to `at` first, so the keeper stamps whatever this state change records with
  // that time.
  void State(HCALL h, DWORD state, std::int64_t at, DWORD detail = 0, const LINECALLINFO* info = nullptr) {
    now = at;
    keeper.CallStateChanged(h, state, detail, info);
  }
};

// The fields of the last record saved, plus `saves`, the number of times the call was saved in
// all.
struct Expected {
  Direction direction;
  std::string farNumber, farName;
  bool numberWithheld, nameWithheld;
  std::string dialled;
  std::int64_t startedAt, connectedAt, endedAt;
  std::string finalState, disconnectMode, digitsReceived, digitsSent;
  std::vector<std::string> played, recorded;
  std::size_t saves;
};

struct Case {
  const char* what;
  std::function<void(Fixture&)> events;
  Expected expected;
};

// Only paths are compared, because the expected lists name files alone.
std::vector<std::string> Paths(const std::vector<history::CallFile>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  return paths;
}

// Each case runs on its own fixture and checks both the last save and the count of saves.
TEST(CallHistoryKeeper, EachCallBecomesOneRecordSavedAtConnectAndAtTheEnd) {
  const Case cases[] = {
      {"incoming, answered, hung up by the far end",
       [](Fixture& f) {
         f.keeper.LineOpened(2, "Simulated line 2");
         const Info info(LINECALLORIGIN_INBOUND, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, "5551234", "Ann");
         // The call information arrives with OFFERING and gives the direction, number and name.
         // The caller ID event that follows agrees with it.
         f.State(5, LINECALLSTATE_OFFERING, 1000, 0, &info.info);
         f.keeper.CallerID(5, "Ann", "5551234", 0);
         f.State(5, LINECALLSTATE_CONNECTED, 3000);
         f.keeper.DigitHeard(5, '4', telephony::DigitSource::InBand);
         // The disconnect sets endedAt to 9000. The IDLE save after it keeps that time, which
         // makes three saves: connect, disconnect and idle.
         f.State(5, LINECALLSTATE_DISCONNECTED, 9000, LINEDISCONNECTMODE_NORMAL);
         f.State(5, LINECALLSTATE_IDLE, 9500);
       },
       {Direction::Incoming,
        "5551234",
        "Ann",
        false,
        false,
        "",
        1000,
        3000,
        9000,
        "DISCONNECTED",
        "NORMAL",
        "4",
        "",
        {},
        {},
        3}},
      {"incoming, held and taken back: the first connect stays, saved once for it",
       [](Fixture& f) {
         f.keeper.LineOpened(2, "Simulated line 2");
         const Info info(LINECALLORIGIN_INBOUND, LINECALLPARTYID_ADDRESS, "5551234");
         f.State(5, LINECALLSTATE_OFFERING, 1000, 0, &info.info);
         f.State(5, LINECALLSTATE_CONNECTED, 3000);
         // The CONNECTED after the hold neither moves connectedAt from 3000 nor adds a save, so
         // the count is still three.
         f.State(5, LINECALLSTATE_ONHOLD, 4000);
         f.State(5, LINECALLSTATE_CONNECTED, 6000);
         f.State(5, LINECALLSTATE_DISCONNECTED, 9000, LINEDISCONNECTMODE_NORMAL);
         f.State(5, LINECALLSTATE_IDLE, 9500);
       },
       {Direction::Incoming,
        "5551234",
        "",
        false,
        false,
        "",
        1000,
        3000,
        9000,
        "DISCONNECTED",
        "NORMAL",
        "",
        "",
        {},
        {},
        3}},
      {"outgoing, busy, never connected",
       [](Fixture& f) {
         // The clock is set before dialling, so startedAt is 1000, the dial's time, and not the
         // DIALING state's 1200.
         f.now = 1000;
         f.keeper.CallDialled("5559999", true);
         f.State(7, LINECALLSTATE_DIALING, 1200);
         // No connect and no DISCONNECTED state, so only IDLE saves: one save, with finalState
         // "BUSY" and no disconnect mode.
         f.State(7, LINECALLSTATE_BUSY, 2000, LINEBUSYMODE_STATION);
         f.State(7, LINECALLSTATE_IDLE, 4000);
       },
       {Direction::Outgoing, "", "", false, false, "5559999", 1000, 0, 4000, "BUSY", "", "", "", {}, {}, 1}},
      {"the line shows the placed call before the request returns",
       [](Fixture& f) {
         // The line reports the call before CallDialled, yet the dialled number still joins it and
         // the record is Outgoing.
         f.State(7, LINECALLSTATE_DIALTONE, 1000);
         f.keeper.CallDialled("123", true);
         f.State(7, LINECALLSTATE_IDLE, 2000);
       },
       {Direction::Outgoing, "", "", false, false, "123", 1000, 0, 2000, "DIALTONE", "", "", "", {}, {}, 1}},
      {"a refused dial names no later call",
       [](Fixture& f) {
         // The refused dial leaves nothing pending, so the next call is recorded as Incoming with
         // nothing dialled.
         f.keeper.CallDialled("999", false);
         f.State(3, LINECALLSTATE_OFFERING, 1000);
         f.State(3, LINECALLSTATE_IDLE, 2000);
       },
       {Direction::Incoming, "", "", false, false, "", 1000, 0, 2000, "OFFERING", "", "", "", {}, {}, 1}},
      {"a withheld caller, told by the event and by the flags",
       [](Fixture& f) {
         // The BLOCKED flag, and the "N/A" caller ID with its flag 1, mark both parts withheld.
         // Neither "N/A" is kept as the far end.
         const Info info(LINECALLORIGIN_EXTERNAL, LINECALLPARTYID_BLOCKED);
         f.State(4, LINECALLSTATE_OFFERING, 1000, 0, &info.info);
         f.keeper.CallerID(4, "N/A", "N/A", 1);
         f.State(4, LINECALLSTATE_IDLE, 2000);
       },
       {Direction::Incoming, "", "", true, true, "", 1000, 0, 2000, "OFFERING", "", "", "", {}, {}, 1}},
      {"a name shown with the number withheld",
       [](Fixture& f) {
         // Withholding is judged per part: the number is withheld, but the NAME flag lets "Bob"
         // through.
         const Info info(LINECALLORIGIN_INBOUND, LINECALLPARTYID_BLOCKED | LINECALLPARTYID_NAME, "", "Bob");
         f.State(4, LINECALLSTATE_OFFERING, 1000, 0, &info.info);
         f.State(4, LINECALLSTATE_IDLE, 2000);
       },
       {Direction::Incoming, "", "Bob", true, false, "", 1000, 0, 2000, "OFFERING", "", "", "", {}, {}, 1}},
      {"digits both ways, a file played and a recording that ends after its call",
       [](Fixture& f) {
         f.State(9, LINECALLSTATE_OFFERING, 1000);
         f.State(9, LINECALLSTATE_CONNECTED, 2000);
         f.keeper.DigitHeard(9, '1', telephony::DigitSource::InBand);
         // A digit on handle 8 joins no record here, so digitsReceived stays "1#".
         f.keeper.DigitHeard(8, '7', telephony::DigitSource::InBand);  // another call's
         f.keeper.DigitHeard(9, '#', telephony::DigitSource::InBand);
         // Sent digits are kept whether or not the send was accepted, so "12" then "3" give "123".
         f.keeper.DigitsSent(9, "12", true);
         f.keeper.DigitsSent(9, "3", false);
         // No handle is named here: the file goes to the call that is current.
         f.keeper.PlayStarted("hello.wav");
         f.keeper.PlayFinished("hello.wav", true, 2.5);
         f.keeper.RecordingStarted("calls/r.wav");
         f.State(9, LINECALLSTATE_DISCONNECTED, 5000, LINEDISCONNECTMODE_NORMAL);
         f.State(9, LINECALLSTATE_IDLE, 5100);
         // The recording ends after IDLE yet still joins call 9, and it causes a fourth save.
         f.keeper.RecordingFinished("calls/r.wav", true, 3.0);
         // Nothing is up now: this one belongs to no call.
         f.keeper.PlayStarted("after.wav");
         f.keeper.PlayFinished("after.wav", true, 1.0);
       },
       {Direction::Incoming,
        "",
        "",
        false,
        false,
        "",
        1000,
        2000,
        5000,
        "DISCONNECTED",
        "NORMAL",
        "1#",
        "123",
        {"hello.wav"},
        {"calls/r.wav"},
        4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.events(f);
    // Uses ASSERT, not EXPECT, so a case with the wrong count stops before the record's fields are
    // compared.
    ASSERT_EQ(f.saved.size(), c.expected.saves);
    const CallRecord& r = f.saved.back();
    const Expected& e = c.expected;
    EXPECT_EQ(r.direction, e.direction);
    EXPECT_EQ(r.farNumber, e.farNumber);
    EXPECT_EQ(r.farName, e.farName);
    EXPECT_EQ(r.numberWithheld, e.numberWithheld);
    EXPECT_EQ(r.nameWithheld, e.nameWithheld);
    EXPECT_EQ(r.dialled, e.dialled);
    EXPECT_EQ(r.startedAt, e.startedAt);
    EXPECT_EQ(r.connectedAt, e.connectedAt);
    EXPECT_EQ(r.endedAt, e.endedAt);
    EXPECT_EQ(r.finalState, e.finalState);
    EXPECT_EQ(r.disconnectMode, e.disconnectMode);
    EXPECT_EQ(r.digitsReceived, e.digitsReceived);
    EXPECT_EQ(r.digitsSent, e.digitsSent);
    EXPECT_EQ(Paths(r.played), e.played);
    EXPECT_EQ(Paths(r.recorded), e.recorded);
    for (const CallRecord& each : f.saved) EXPECT_EQ(each.key, r.key) << "every save of a call is the same row";
    EXPECT_EQ(f.keeper.CurrentCall(), nullptr) << "the call has ended";
  }
}

TEST(CallHistoryKeeper, TwoCallsAtOnceKeepTheirOwnRecordsAndKeys) {
  Fixture f;
  f.keeper.LineOpened(1, "Line");
  f.State(1, LINECALLSTATE_OFFERING, 1000);
  f.now = 1500;
  // The dial comes while call 1 is still offering. Handle 2 takes the dialled number and becomes
  // the current call.
  f.keeper.CallDialled("42", true);
  f.State(2, LINECALLSTATE_DIALING, 1600);
  ASSERT_NE(f.keeper.CurrentCall(), nullptr);
  EXPECT_EQ(f.keeper.CurrentCall()->dialled, "42") << "files go to the newest call";
  f.State(1, LINECALLSTATE_IDLE, 2000);
  f.State(2, LINECALLSTATE_IDLE, 3000);
  ASSERT_EQ(f.saved.size(), 2u);
  EXPECT_EQ(f.saved[0].direction, Direction::Incoming);
  EXPECT_EQ(f.saved[1].direction, Direction::Outgoing);
  // Line device 1 comes from the earlier LineOpened, even for a call made after it.
  EXPECT_EQ(f.saved[1].lineDevice, 1u);
  EXPECT_NE(f.saved[0].key, f.saved[1].key);
  // An idle call never seen is nothing to keep.
  f.State(77, LINECALLSTATE_IDLE, 4000);
  EXPECT_EQ(f.saved.size(), 2u);

  std::set<std::string> keys;
  // A thousand keys for one time must all differ, so NewKey cannot rest on the time alone.
  for (int i = 0; i < 1000; ++i) keys.insert(CallHistoryKeeper::NewKey(1234));
  EXPECT_EQ(keys.size(), 1000u) << "the same millisecond still gives distinct keys";
}

// The call's media figures are asked for when it disconnects and again at
// idle: the last answer is kept, and a handle that no longer answers at
// idle (the call was deallocated) leaves the disconnect's figures.
TEST(CallHistoryKeeper, KeepsTheFiguresTheLineHadAtTheCallsEnd) {
  Fixture f;
  std::map<HCALL, CallRecord::Quality> line;
  std::vector<HCALL> asked;
  // Notes each handle it is asked about and answers from `line`. It gives nothing for a handle
  // absent from the map.
  f.keeper.SetQualitySource([&](HCALL h) -> std::optional<CallRecord::Quality> {
    asked.push_back(h);
    const auto it = line.find(h);
    if (it == line.end()) return std::nullopt;
    return it->second;
  });
  f.State(1, LINECALLSTATE_OFFERING, 1000);
  f.State(1, LINECALLSTATE_CONNECTED, 2000);
  EXPECT_TRUE(asked.empty()) << "figures of a call still up are not final";
  line[1].packetsReceived = 100;
  line[1].packetsLost = 1;
  // At disconnect the figures are asked for and saved: 100 packets received.
  f.State(1, LINECALLSTATE_DISCONNECTED, 3000, LINEDISCONNECTMODE_NORMAL);
  EXPECT_EQ(f.saved.back().quality.packetsReceived, 100);
  line[1].packetsReceived = 104;
  line[1].roundTripMs = 12.5;
  // They are asked for again at idle, and the newer 104 packets and 12.5 ms replace the first
  // answer.
  f.State(1, LINECALLSTATE_IDLE, 3100);
  EXPECT_EQ(f.saved.back().quality, line[1]);

  f.State(2, LINECALLSTATE_OFFERING, 4000);
  f.State(2, LINECALLSTATE_CONNECTED, 4100);
  line[2].packetsReceived = 50;
  line[2].packetsLost = 0;
  f.State(2, LINECALLSTATE_DISCONNECTED, 5000, LINEDISCONNECTMODE_NORMAL);
  // Handle 2 no longer answers at idle, so the 50 saved at disconnect stays.
  line.erase(2);
  f.State(2, LINECALLSTATE_IDLE, 5100);
  EXPECT_EQ(f.saved.back().quality.packetsReceived, 50);
  // Exactly two questions per call, one at disconnect and one at idle, in call order.
  EXPECT_EQ(asked, (std::vector<HCALL>{1, 1, 2, 2}));
}

// A script checks the call's audio while it is up or once it is over: the
// check goes with the call up, else with the call that ended last, and a
// call already saved as ended is saved again with it.
TEST(CallHistoryKeeper, ACheckGoesWithTheCallUpOrElseTheOneThatEndedLast) {
  Fixture f;
  auto check = [](const char* kind, bool passed) {
    CallRecord::Check c;
    c.kind = kind;
    c.reference = "/refs/hello.wav";
    c.passed = passed;
    return c;
  };
  EXPECT_FALSE(f.keeper.AddCheck(check("heard", true))) << "no call to keep it with";

  f.State(1, LINECALLSTATE_OFFERING, 1000);
  f.State(1, LINECALLSTATE_CONNECTED, 1100);
  // The check is stamped with the clock at AddCheck, 1500, and not with any of the call's own
  // times.
  f.now = 1500;
  EXPECT_TRUE(f.keeper.AddCheck(check("heard", true)));
  EXPECT_EQ(f.saved.size(), 1u) << "a call still up is saved at its end";
  f.State(1, LINECALLSTATE_IDLE, 2000);
  ASSERT_EQ(f.saved.size(), 2u);
  ASSERT_EQ(f.saved.back().checks.size(), 1u);
  EXPECT_EQ(f.saved.back().checks[0].at, 1500);

  f.now = 2500;
  // Call 1 has ended and no call is up, so the check goes to call 1 and saves it at once: a third
  // save, now with two checks.
  EXPECT_TRUE(f.keeper.AddCheck(check("recording", false)));
  ASSERT_EQ(f.saved.size(), 3u) << "an ended call is saved again with its check";
  ASSERT_EQ(f.saved.back().checks.size(), 2u);
  EXPECT_EQ(f.saved.back().checks[1].kind, "recording");
  EXPECT_EQ(f.saved.back().checks[1].at, 2500);
  const std::string ended = f.saved.back().key;

  // Call 2 has not ended while it is offering, so the next check goes to call 2 and not to call 1.
  f.State(2, LINECALLSTATE_OFFERING, 3000);
  EXPECT_TRUE(f.keeper.AddCheck(check("heard", false)));
  f.State(2, LINECALLSTATE_IDLE, 3500);
  EXPECT_NE(f.saved.back().key, ended);
  EXPECT_EQ(f.saved.back().checks.size(), 1u) << "the call up took it, not the one before";
}

}  // namespace
