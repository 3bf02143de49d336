// What each line message raises, against call information the test writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "component/mkTAPI.h"

namespace {

// The handle the messages of these tests name by default; it prints as 81 in the expected event
// lines.
constexpr HCALL kCall = 0x51;
// Size the fake treats as the fixed part of LINECALLINFO: texts are placed after it, so a block of
// exactly this size holds no text.
constexpr DWORD kFixed = 324;

// A call's information as the test wants the service to report it.
struct FakeCall {
  // Copied into dwCallerIDFlags; the cases below show these flags deciding whether a text is
  // reported or N/A, and which identity code is passed.
  DWORD callerFlags = 0;
  std::string callerName, callerNumber;
  DWORD calledFlags = 0;
  std::string calledName, calledNumber;
  std::string appName, calledParty, comment;
  DWORD extra = 0;  // more variable bytes the record needs
  // When nonzero, reported as dwNeededSize in place of the computed total, so a test can announce
  // a size no text accounts for.
  DWORD neededOverride = 0;
  // When nonzero, QueryCallInfo returns it at once and leaves the block untouched, as a refused
  // query.
  LONG result = 0;
};

// Answers lineGetCallInfo as the service does: the fixed part always, each
// text (with its zero) only when it fits, and the size all of them need.
class Scripted : public TmkTAPI {
 public:
  // Each handler appends one line to events in a fixed format, so a case can compare a message's
  // whole outcome as a list of strings.
  Scripted() : TmkTAPI(nullptr) {
    auto log = [this](std::string s) { events.push_back(std::move(s)); };
    // The caller handler prints the name, then the number, then the identity code and the handle.
    OnCallerIDEvent = TCallerIDEvent::FromCallable([log](AnsiString n, AnsiString a, int t, HCALL h) {
      log("CallerID [" + std::string(n.c_str()) + "] [" + a.c_str() + "] " + std::to_string(t) + " " +
          std::to_string(h));
    });
    OnCalledPartyIDEvent = TCalledPartyIDEvent::FromCallable([log](AnsiString n, AnsiString a, int t) {
      log("CalledID [" + std::string(n.c_str()) + "] [" + a.c_str() + "] " + std::to_string(t));
    });
    OnCallConnectedEvent = TCallConnectedEvent::FromCallable(
        [log](AnsiString app, DWORD bearer, DWORD media, DWORD rate, AnsiString party, AnsiString comments, HCALL h) {
          log("Connected [" + std::string(app.c_str()) + "] " + std::to_string(bearer) + " " + std::to_string(media) +
              " " + std::to_string(rate) + " [" + party.c_str() + "] [" + comments.c_str() + "] " + std::to_string(h));
        });
    OnCallDisconnectedEvent =
        TCallDisconnectedEvent::FromCallable([log](HCALL h) { log("Disconnected " + std::to_string(h)); });
    // The ring handler gets the handle by reference; the ringing case expects the message's device
    // there, not kCall.
    OnCallRingEvent = TCallRingEvent::FromCallable(
        [log](int rings, HCALL& h) { log("Ring " + std::to_string(rings) + " " + std::to_string(h)); });
    OnCallLineReplyEvent = TCallLineReplyEvent::FromCallable(
        [log](int id, int status) { log("Reply " + std::to_string(id) + " " + std::to_string(status)); });
    OnCallOfferingEvent = TCallOfferingEvent::FromCallable([log](HCALL h, int mode, int privilege) {
      log("Offering " + std::to_string(h) + " " + std::to_string(mode) + " " + std::to_string(privilege));
    });
    OnCallDigitEvent =
        TCallDigitEvent::FromCallable([log](char digit, DWORD mode, telephony::DigitSource source, HCALL h) {
          log(std::string("Digit ") + digit + " " + std::to_string(mode) + " " + telephony::DigitSourceName(source) +
              " " + std::to_string(h));
        });
    OnCallToneEvent = TCallToneEvent::FromCallable([log](telephony::HeardTone tone, HCALL h) {
      log(std::string("Tone ") + telephony::InfoOf(tone).name + " " + std::to_string(h));
    });
    OnCallMediaEvent = TCallMediaEvent::FromCallable(
        [log](DWORD mode, HCALL h) { log("Media " + std::to_string(mode) + " " + std::to_string(h)); });
    OnCallDigitsGatheredEvent = TCallDigitsGatheredEvent::FromCallable([log](AnsiString digits, DWORD why, HCALL h) {
      log("Gathered [" + std::string(digits.c_str()) + "] " + std::to_string(why) + " " + std::to_string(h));
    });
    OnCallGenerateEvent = TCallGenerateEvent::FromCallable([log](AnsiString digits, DWORD why, HCALL h) {
      log("Generated [" + std::string(digits.c_str()) + "] " + std::to_string(why) + " " + std::to_string(h));
    });
    // Also keeps the block pointer it was handed, so tests can compare it with LastCallInfo and
    // see null before anything was fetched.
    OnCallInfoEvent = TCallInfoEvent::FromCallable([this, log](LINEMESSAGE* m, LINECALLINFO* info) {
      infoBlocks.push_back(info);
      log("Info " + std::to_string(m->dwMessageID));
    });
  }

  // Returns only the events this one message raised: the log is cleared first, and the message is
  // passed by address as the dispatcher takes it.
  std::vector<std::string> Dispatch(LINEMESSAGE m) {
    events.clear();
    DispatchCallEvent(&m);
    return events;
  }

  // What QueryCallInfo reports; tests set it before dispatching.
  FakeCall call;
  // The buffers the gathering requests handed to the service, as it keeps them.
  struct Gathering {
    HCALL call;
    char* digits;
    DWORD size;
  };
  // One entry per gathering request the fake accepted, in order; tests later write digits into
  // these buffers the way the service would.
  std::vector<Gathering> gatherings;
  // Returned by RequestGatherDigits; nonzero makes it refuse without recording the buffer.
  LONG gatherResult = 0;
  // The dwTotalSize of each query in order, showing how many queries a message cost and how large
  // each block was.
  std::vector<DWORD> queriedSizes;
  std::vector<std::string> events;
  std::vector<LINECALLINFO*> infoBlocks;

 protected:
  // Accepts each send without effect; the sending tests look only at what the component raises
  // when LINE_GENERATE arrives.
  LONG RequestGenerateDigits(HCALL, DWORD, const char*, DWORD) override { return 0; }
  LONG RequestGatherDigits(HCALL hCall, DWORD, char* digits, DWORD size, const char*, DWORD, DWORD) override {
    // A refused request records nothing, which lets the refusal test check that no buffer was
    // kept.
    if (gatherResult == 0) gatherings.push_back({hCall, digits, size});
    return gatherResult;
  }
  LONG QueryCallInfo(HCALL, LINECALLINFO* info) override {
    // Recorded before the refusal check, so a refused query is still counted.
    queriedSizes.push_back(info->dwTotalSize);
    if (call.result != 0) return call.result;
    const DWORD total = info->dwTotalSize;
    // Keeps the first 12 bytes, where the caller's dwTotalSize sits, and zeroes the rest of the
    // fixed part, so each size and offset not written below reads as zero.
    std::memset(reinterpret_cast<char*>(info) + 12, 0, kFixed - 12);
    DWORD used = kFixed, needed = kFixed;
    // Counts a text with its terminating zero in needed even when it does not fit, and writes it
    // only while used plus its length stays within total; with total 324 and the name "Ann",
    // needed becomes 328 but nothing is written and the name's size and offset stay zero.
    auto put = [&](const std::string& text, DWORD& size, DWORD& offset) {
      // An empty text adds nothing to needed, so a record without texts and extra needs exactly
      // kFixed.
      if (text.empty()) return;
      const DWORD length = static_cast<DWORD>(text.size() + 1);
      needed += length;
      if (used + length > total) return;
      std::memcpy(reinterpret_cast<char*>(info) + used, text.c_str(), length);
      size = length;
      offset = used;
      used += length;
    };
    // Fixed values the connected cases expect in their event line.
    info->dwBearerMode = LINEBEARERMODE_VOICE;
    info->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    info->dwRate = 9600;
    info->dwCallerIDFlags = call.callerFlags;
    put(call.callerName, info->dwCallerIDNameSize, info->dwCallerIDNameOffset);
    put(call.callerNumber, info->dwCallerIDSize, info->dwCallerIDOffset);
    info->dwCalledIDFlags = call.calledFlags;
    put(call.calledName, info->dwCalledIDNameSize, info->dwCalledIDNameOffset);
    put(call.calledNumber, info->dwCalledIDSize, info->dwCalledIDOffset);
    put(call.appName, info->dwAppNameSize, info->dwAppNameOffset);
    put(call.calledParty, info->dwCalledPartySize, info->dwCalledPartyOffset);
    put(call.comment, info->dwCommentSize, info->dwCommentOffset);
    // extra grows only the needed size, never the used one, so a second query can be forced
    // without any text.
    needed += call.extra;
    info->dwNeededSize = call.neededOverride ? call.neededOverride : needed;
    // Only bytes actually written count as used.
    info->dwUsedSize = used;
    return 0;
  }
};

// Builds a message for the given device with callback instance zero; most tests leave the device
// at kCall.
LINEMESSAGE Message(DWORD id, DWORD p1 = 0, DWORD p2 = 0, DWORD p3 = 0, DWORD device = kCall) {
  return LINEMESSAGE{device, id, 0, p1, p2, p3};
}

using Events = std::vector<std::string>;

}  // namespace

TEST(Dispatch, EachMessageRaisesItsEventsThenTheInfoEvent) {
  const DWORD kName = LINECALLPARTYID_NAME, kAddress = LINECALLPARTYID_ADDRESS;
  struct Case {
    const char* what;
    FakeCall call;
    LINEMESSAGE message;
    Events expected;
  };
  // Each case runs on a fresh component, and each expected list ends with an Info line carrying
  // the message ID, after any event the message raised.
  const Case cases[] = {
      {"caller id without identity flags",
       {},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID),
       {"CallerID [N/A] [N/A] 0 81", "Info 1"}},
      {"caller id with name and number",
       {.callerFlags = kName | kAddress, .callerName = "Ann", .callerNumber = "5551234"},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID),
       {"CallerID [Ann] [5551234] 0 81", "Info 1"}},
      {"call id change counts as caller id",
       {},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLID),
       {"CallerID [N/A] [N/A] 0 81", "Info 1"}},
      {"called id change on a call with a caller name is caller id",
       {.callerFlags = kName, .callerName = "Ann", .calledFlags = kName, .calledName = "Bob"},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID),
       {"CallerID [Ann] [N/A] 0 81", "Info 1"}},
      {"called id",
       {.calledFlags = kName | kAddress | LINECALLPARTYID_OUTOFAREA, .calledName = "Bob", .calledNumber = "42"},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID),
       {"CalledID [Bob] [42] 2", "Info 1"}},
      {"caller id joined by another flag is not an equality match",
       {},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLID),
       {"Info 1"}},
      {"a name flag with no name field is an empty name",
       {.callerFlags = kName},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID),
       {"CallerID [] [N/A] 0 81", "Info 1"}},
      {"unavailable wins over blocked",
       {.callerFlags = LINECALLPARTYID_BLOCKED | LINECALLPARTYID_UNAVAIL},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID),
       {"CallerID [N/A] [N/A] 4 81", "Info 1"}},
      {"unknown wins over out of area",
       {.callerFlags = LINECALLPARTYID_OUTOFAREA | LINECALLPARTYID_UNKNOWN},
       Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID),
       {"CallerID [N/A] [N/A] 3 81", "Info 1"}},
      {"connected",
       {.appName = "Bench", .calledParty = "Carol", .comment = "hi"},
       Message(LINE_CALLSTATE, LINECALLSTATE_CONNECTED),
       {"Connected [Bench] 1 4 9600 [Carol] [hi] 81", "Info 2"}},
      {"connected without texts",
       {},
       Message(LINE_CALLSTATE, LINECALLSTATE_CONNECTED),
       {"Connected [N/A] 1 4 9600 [N/A] [] 81", "Info 2"}},
      {"idle", {}, Message(LINE_CALLSTATE, LINECALLSTATE_IDLE), {"Disconnected 81", "Info 2"}},
      {"offering",
       {},
       Message(LINE_CALLSTATE, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE, LINECALLPRIVILEGE_OWNER),
       {"Offering 81 1 4", "Info 2"}},
      {"other call state", {}, Message(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED), {"Info 2"}},
      {"ringing gives the line handle",
       {},
       Message(LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, 0, 3, 0x77),
       {"Ring 3 119", "Info 8"}},
      {"other line state", {}, Message(LINE_LINEDEVSTATE, LINEDEVSTATE_CONNECTED), {"Info 8"}},
      {"reply",
       {},
       Message(LINE_REPLY, 5, static_cast<DWORD>(LINEERR_CALLUNAVAIL)),
       {"Reply 5 " + std::to_string(static_cast<LONG>(LINEERR_CALLUNAVAIL)), "Info 12"}},
      {"new call", {}, Message(LINE_APPNEWCALL, 0, kCall, LINECALLPRIVILEGE_MONITOR), {"Info 23"}},
      {"tone generated", {}, Message(LINE_GENERATE, LINEGENERATETERM_DONE), {"Generated [] 1 81", "Info 7"}},
      {"digit begins, in-band",
       {},
       Message(LINE_MONITORDIGITS, telephony::DigitParam('5', telephony::DigitSource::InBand), LINEDIGITMODE_DTMF),
       {"Digit 5 2 in-band 81", "Info 9"}},
      {"digit ends, by RFC 4733",
       {},
       Message(LINE_MONITORDIGITS, telephony::DigitParam('#', telephony::DigitSource::Rfc4733), LINEDIGITMODE_DTMFEND),
       {"Digit # 4 RFC 4733 81", "Info 9"}},
      {"digit from a service that names no source",
       {},
       Message(LINE_MONITORDIGITS, 'A', LINEDIGITMODE_DTMF),
       {"Digit A 2 unknown 81", "Info 9"}},
      {"tone",
       {},
       Message(LINE_MONITORTONE, static_cast<DWORD>(telephony::HeardTone::Busy)),
       {"Tone busy tone 81", "Info 11"}},
      {"a tone value nobody asked for", {}, Message(LINE_MONITORTONE, 99), {"Info 11"}},
      {"media", {}, Message(LINE_MONITORMEDIA, LINEMEDIAMODE_G3FAX), {"Media 32 81", "Info 10"}},
      {"a gathering nobody asked for",
       {},
       Message(LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL),
       {"Gathered [] 16 81", "Info 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scripted tapi;
    // Set before dispatching, since a message that fetches call information reads it from this.
    tapi.call = c.call;
    EXPECT_EQ(tapi.Dispatch(c.message), c.expected);
  }
}

TEST(Dispatch, ANullRecordRaisesNothingButIsTraced) {
  const std::string log = testing::TempDir() + "dispatch_null.log";
  // Removed first so a trace left by an earlier run cannot satisfy the checks.
  std::remove(log.c_str());
  Scripted tapi;
  tapi.SetDebugLogFile(log.c_str());
  // A null record reaches no handler, yet the call is still traced from start to end.
  tapi.DispatchCallEvent(nullptr);
  EXPECT_TRUE(tapi.events.empty());
  FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char text[512] = {};
  // Reads at most 511 bytes, leaving room for the zero that ends the text.
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  const std::string s(text, n);
  // rfind at position 0 checks that the trace begins with the START line.
  EXPECT_EQ(s.rfind("START of [TmkTAPI::DispatchCallEvent] - ", 0), 0u) << s;
  EXPECT_NE(s.find("\nEND of [TmkTAPI::DispatchCallEvent] - "), std::string::npos) << s;
}

TEST(Dispatch, RecordsThatNeedMoreRoomAreQueriedAgain) {
  Scripted tapi;
  // The information message's first block announces its whole 1324 bytes.
  tapi.call.extra = 2000;
  // With no texts, needed is 324 + 2000 = 2324, above the first block's 1324, so the component
  // queries again at exactly 2324.
  tapi.Dispatch(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID));
  EXPECT_EQ(tapi.queriedSizes, (std::vector<DWORD>{1324, kFixed + 2000}));
  // The state message's first block announces only the fixed part, so any
  // text makes it ask again.
  tapi.queriedSizes.clear();
  tapi.call = {.callerFlags = LINECALLPARTYID_NAME, .callerName = "Ann"};
  // Needed is 324 + 4 for "Ann" and its zero; the first 324-byte block cannot hold it, so the
  // second query asks for 328.
  tapi.Dispatch(Message(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED));
  EXPECT_EQ(tapi.queriedSizes, (std::vector<DWORD>{kFixed, kFixed + 4}));
  ASSERT_NE(tapi.LastCallInfo(), nullptr);
  // The name size of 4 shows that the retried block is the one kept.
  EXPECT_EQ(tapi.LastCallInfo()->dwCallerIDNameSize, 4u);
}

TEST(Dispatch, OnlyASuccessfulQueryReplacesTheLastBlock) {
  Scripted tapi;
  // A reply fetches no call information, so the info handler receives null while nothing has been
  // fetched.
  tapi.Dispatch(Message(LINE_REPLY, 1, 0));
  EXPECT_EQ(tapi.infoBlocks.back(), nullptr) << "nothing fetched yet";

  tapi.call = {.callerFlags = LINECALLPARTYID_NAME, .callerName = "Ann"};
  tapi.Dispatch(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID));
  LINECALLINFO* kept = tapi.LastCallInfo();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(tapi.infoBlocks.back(), kept);

  // A refused query still raises the message's events, read from a block
  // that holds nothing, and the owner keeps seeing the last good block.
  tapi.call.result = LINEERR_INVALCALLHANDLE;
  // The query fails, yet the caller ID event still fires, with both texts unavailable.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID)),
            (Events{"CallerID [N/A] [N/A] 0 81", "Info 1"}));
  EXPECT_EQ(tapi.Dispatch(Message(LINE_CALLSTATE, LINECALLSTATE_IDLE)), (Events{"Disconnected 81", "Info 2"}));
  // Failed queries leave both LastCallInfo and what the info handler sees unchanged.
  EXPECT_EQ(tapi.LastCallInfo(), kept);
  EXPECT_EQ(tapi.infoBlocks.back(), kept);

  // A provider asking for an absurd size is not believed: one query, no
  // growth, and the last good block stays.
  tapi.call = {.neededOverride = 0xF0000000};
  tapi.queriedSizes.clear();
  tapi.Dispatch(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID));
  // The announced size is not followed: the only query is the first at 1324 bytes.
  EXPECT_EQ(tapi.queriedSizes, (std::vector<DWORD>{1324}));
  EXPECT_EQ(tapi.LastCallInfo(), kept);

  tapi.call = {};
  tapi.Dispatch(Message(LINE_REPLY, 2, 0));
  EXPECT_EQ(tapi.infoBlocks.back(), kept) << "a reply fetches nothing and shows the last block";
}

TEST(Dispatch, ALongTextIsCutToTheBuffer) {
  Scripted tapi;
  tapi.call = {.callerFlags = LINECALLPARTYID_NAME, .callerName = std::string(400, 'x')};
  const Events events = tapi.Dispatch(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID));
  ASSERT_FALSE(events.empty());
  // The fake writes all 401 bytes, since 324 + 401 stays within the 1324-byte block, so the cut to
  // 254 characters is made by the component when it reads the name.
  EXPECT_EQ(events[0], "CallerID [" + std::string(254, 'x') + "] [N/A] 0 81");
}

// The trace is a file of lines too: a caller's line break must not start one
// of its own. The event still gets the texts as they came.
TEST(Dispatch, TheTraceShowsTheCallersTextsWithoutLineBreaks) {
  const std::string log = testing::TempDir() + "dispatch_caller.log";
  std::remove(log.c_str());
  Scripted tapi;
  tapi.SetDebugLogFile(log.c_str());
  // The name carries CR LF followed by text imitating the trace's END line; the number carries a
  // lone LF.
  tapi.call = {.callerFlags = LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS,
               .callerName = "Ann\r\nEND of [TmkTAPI::DispatchCallEvent]",
               .callerNumber = "555\n1"};
  // The handler receives the texts unchanged, line breaks included.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID))[0],
            "CallerID [Ann\r\nEND of [TmkTAPI::DispatchCallEvent]] [555\n1] 0 81");
  std::ifstream file(log);
  std::string line, trace;
  int ends = 0;
  // Counts lines starting with the END marker; the imitation inside the name must not add one.
  while (std::getline(file, line)) {
    trace += line + "\n";
    ends += line.rfind("END of [TmkTAPI::DispatchCallEvent]", 0) == 0;
  }
  EXPECT_EQ(ends, 1) << trace;
  // In the trace each CR and LF of a text appears as a question mark.
  EXPECT_NE(trace.find("szData: [Ann??END of [TmkTAPI::DispatchCallEvent]]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("szData: [555?1]"), std::string::npos) << trace;
}

// The service writes a gathering's digits after the request has returned,
// so the buffer is the component's: it must outlive the caller's frame and
// each LINE_GATHERDIGITS must read the buffer of the gathering it ends.
TEST(Dispatch, GatheredDigitsComeFromTheBufferOfTheGatheringThatEnded) {
  Scripted tapi;
  unsigned long call = kCall, other = 0x52;
  // The first request asks for four digits, and its buffer is four bytes.
  ASSERT_EQ(tapi.GatherDigits(call, 4, "#", 5000, 2000), 0);
  ASSERT_EQ(tapi.GatherDigits(call, 3, "", 0, 0), 0);  // the service cancels the first
  ASSERT_EQ(tapi.GatherDigits(other, 2, "", 0, 0), 0);
  ASSERT_EQ(tapi.gatherings.size(), 3u);
  EXPECT_EQ(tapi.gatherings[0].size, 4u);
  // Copies "1" with its zero, as the service writes a short result.
  std::memcpy(tapi.gatherings[0].digits, "1", 2);
  std::memcpy(tapi.gatherings[1].digits, "123", 3);  // full: no zero behind
  std::memcpy(tapi.gatherings[2].digits, "9*", 2);

  // A message for kCall takes the oldest gathering still open on that handle, here the first
  // buffer.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL)), (Events{"Gathered [1] 16 81", "Info 6"}));
  // A message naming the other handle reads that handle's buffer, regardless of the order of
  // issue.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GATHERDIGITS, LINEGATHERTERM_BUFFERFULL, 0, 0, other)),
            (Events{"Gathered [9*] 1 82", "Info 6"}));
  // The second buffer holds three digits and no zero, and exactly three are read, so the read
  // stops at the buffer's size.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GATHERDIGITS, LINEGATHERTERM_BUFFERFULL)),
            (Events{"Gathered [123] 1 81", "Info 6"}));
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GATHERDIGITS, LINEGATHERTERM_BUFFERFULL)),
            (Events{"Gathered [] 1 81", "Info 6"}))
      << "each buffer is read once";

  // A gathering the service still held when the call went idle went with
  // the handle, unanswered; a later call with the same handle starts clean.
  ASSERT_EQ(tapi.GatherDigits(call, 2, "", 0, 0), 0);
  std::memcpy(tapi.gatherings[3].digits, "4", 2);
  // Going idle drops the gathering still open on this handle.
  tapi.Dispatch(Message(LINE_CALLSTATE, LINECALLSTATE_IDLE));
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL)), (Events{"Gathered [] 16 81", "Info 6"}));
}

TEST(Dispatch, AGatheringTheServiceRefusesOrThatCannotBeAskedKeepsNoBuffer) {
  Scripted tapi;
  unsigned long call = kCall;
  AnsiString error;
  // Counts of 0 and 256 are both refused before the service is asked, each with an error text
  // naming the method and the code.
  for (int count : {0, 256}) {
    error.clear();
    EXPECT_EQ(tapi.GatherDigits(call, count, "", 0, 0, &error), LINEERR_INVALPARAM) << count;
    EXPECT_EQ(error.rfind("Error: TmkTAPI::GatherDigits failed: LINEERR_INVALPARAM", 0), 0u) << error;
  }
  // A value of -1 in the first timing argument is refused too.
  EXPECT_EQ(tapi.GatherDigits(call, 2, "", -1, 0), LINEERR_INVALPARAM);
  // Now the service itself refuses, and its code comes back unchanged.
  tapi.gatherResult = LINEERR_INVALCALLSTATE;
  EXPECT_EQ(tapi.GatherDigits(call, 2, "", 0, 0, &error), LINEERR_INVALCALLSTATE);
  // Neither the component's own refusals nor the service's left a buffer with the fake.
  EXPECT_TRUE(tapi.gatherings.empty());
  // With no buffer kept, the end of a gathering reports no digits.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GATHERDIGITS, LINEGATHERTERM_CANCEL)), (Events{"Gathered [] 16 81", "Info 6"}));
}

// Each LINE_GENERATE ends the oldest sending on its call; a tone's (the
// recording's beep) finds none and names no digits.
TEST(Dispatch, AGenerationsEndNamesTheDigitsItSent) {
  Scripted tapi;
  unsigned long call = kCall;
  AnsiString error;
  // The empty text is refused before any send is made.
  EXPECT_EQ(tapi.SendDigits(call, "", 0, &error), LINEERR_INVALDIGITLIST) << "an empty text would cancel";
  ASSERT_EQ(tapi.SendDigits(call, "12"), 0);
  ASSERT_EQ(tapi.SendDigits(call, "34#"), 0);
  // The first end, a cancellation, names the oldest sending on the call, "12".
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GENERATE, LINEGENERATETERM_CANCEL)), (Events{"Generated [12] 2 81", "Info 7"}));
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GENERATE, LINEGENERATETERM_DONE)), (Events{"Generated [34#] 1 81", "Info 7"}));
  // A third end finds no sending left, as a tone's would.
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GENERATE, LINEGENERATETERM_DONE)), (Events{"Generated [] 1 81", "Info 7"}));
  // A call that went idle takes its sendings with it: a later call that
  // gets the same handle does not inherit them.
  ASSERT_EQ(tapi.SendDigits(call, "9"), 0);
  tapi.Dispatch(Message(LINE_CALLSTATE, LINECALLSTATE_IDLE));
  EXPECT_EQ(tapi.Dispatch(Message(LINE_GENERATE, LINEGENERATETERM_DONE)), (Events{"Generated [] 1 81", "Info 7"}));
}
