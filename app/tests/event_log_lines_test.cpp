/*
 * Checks the text lines the log builds from line messages and component events, exactly as
 * written. CallInfoEventLine turns a message id and its two parameters, plus optional caller-ID
 * flags, into one line, naming values through label tables searched with FindLogLabel.
 * DecodeCallInfoEvent returns the same line together with the labels it named, which Has matches
 * only as whole labels. Further tests hold each table to its size, to one value per entry in bit
 * or id order, and to short one-line descriptions. Others check the remaining builders, including
 * that control characters in outside text come out as '?'.
 */
#include "app/event_log_lines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "telephony/tapi_constants.h"

namespace {

// Reads a label's text for the expected strings; an absent value gives "<missing>", so a mistyped
// constant fails the comparison instead of crashing the test.
AnsiString Text(std::span<const LogLabel> table, DWORD value) {
  const LogLabel* e = FindLogLabel(table, value);
  return e ? e->Text() : "<missing>";
}

// One call of CallInfoEventLine: what names the case in failure output, and an empty callerIDFlags
// means no call information has arrived yet, which the line shows as N/A.
struct DecodeCase {
  const char* what;
  DWORD id, p1, p2;
  std::optional<DWORD> callerIDFlags;
  AnsiString expected;
};

// Label texts are read from the tables, so the expected lines pin the exact shape without copying
// any description.
TEST(EventLogLines, EachShapeIsBuiltExactly) {
  const AnsiString idle = Text(CallStateLabels(), LINECALLSTATE_IDLE);
  const AnsiString connected = Text(CallStateLabels(), LINECALLSTATE_CONNECTED);
  const AnsiString callerId = Text(CallInfoStateLabels(), LINECALLINFOSTATE_CALLERID);
  const AnsiString calledId = Text(CallInfoStateLabels(), LINECALLINFOSTATE_CALLEDID);
  const AnsiString ringing = Text(DeviceStateLabels(), LINEDEVSTATE_RINGING);
  const AnsiString reply = Text(MessageLabels(), LINE_REPLY);
  const AnsiString specialInfo = Text(CallStateLabels(), LINECALLSTATE_SPECIALINFO);
  // The cases trace each branch: connected (0x100) with mode 1 puts the mode label in Param1's
  // brackets, mode 4 is not listed and prints 256, an unknown or zero call state switches to the
  // "with ID" form that adds Param2, and 0x80000018 read as a signed 32-bit number is -2147483648
  // + 24 = -2147483624.
  const DecodeCase cases[] = {
      {"one value",
       LINE_CALLSTATE,
       1,
       0,
       {},
       "TAPI Detected an event: [LINECALLSTATE_IDLE] Param1: [1] Text: [" + idle + "]"},
      {"mode in the Param1 brackets",
       LINE_CALLSTATE,
       0x100,
       1,
       {},
       "TAPI Detected an event: [LINECALLSTATE_CONNECTED] Param1: [LINECONNECTEDMODE_ACTIVE] Text: [" + connected +
           "]"},
      {"unlisted mode falls back to one value",
       LINE_CALLSTATE,
       0x100,
       4,
       {},
       "TAPI Detected an event: [LINECALLSTATE_CONNECTED] Param1: [256] Text: [" + connected + "]"},
      {"special info does not decode its mode",
       LINE_CALLSTATE,
       0x80,
       1,
       {},
       "TAPI Detected an event: [LINECALLSTATE_SPECIALINFO] Param1: [128] Text: [" + specialInfo + "]"},
      {"unknown call state shows Param2",
       LINE_CALLSTATE,
       0x10000,
       3,
       {},
       "TAPI Detected an event with ID: [2] Param1: [65536] Param2: [3] Text: [UNKNOWN LINECALLSTATE TAPI EVENT]"},
      {"no call state",
       LINE_CALLSTATE,
       0,
       0,
       {},
       "TAPI Detected an event with ID: [2] Param1: [0] Param2: [0] Text: [UNKNOWN LINECALLSTATE TAPI EVENT]"},
      {"caller ID with flags", LINE_CALLINFO, 0x8000, 0, 0x0C,
       "TAPI Detected an event: [LINECALLINFOSTATE_CALLERID] Param1: [32768] Param2: [0] dwCallerIDFlags: [12] "
       "Text: [" +
           callerId + "]"},
      {"caller ID before any call information", LINE_CALLINFO, 0x8000, 0, std::nullopt,
       "TAPI Detected an event: [LINECALLINFOSTATE_CALLERID] Param1: [32768] Param2: [0] dwCallerIDFlags: [N/A] "
       "Text: [" +
           callerId + "]"},
      {"called ID is two values", LINE_CALLINFO, 0x10000, 0, 0x0C,
       "TAPI Detected an event: [LINECALLINFOSTATE_CALLEDID] Param1: [65536] Param2: [0] Text: [" + calledId + "]"},
      {"combined call-info flags", LINE_CALLINFO, 0x8001, 0, 0,
       "TAPI Detected an event with ID: [1] Param1: [32769] Text: [UNKNOWN LINECALLINFOSTATE TAPI EVENT]"},
      {"ringing shows no ring count",
       LINE_LINEDEVSTATE,
       2,
       0,
       {},
       "TAPI Detected an event: [LINEDEVSTATE_RINGING] Param1: [2] Param2: [0] Text: [" + ringing + "]"},
      {"later device state",
       LINE_LINEDEVSTATE,
       0x100000,
       0,
       {},
       "TAPI Detected an event with ID: [8] Param1: [1048576] Text: [UNKNOWN LINEDEVSTATE TAPI EVENT]"},
      {"error status signed",
       LINE_REPLY,
       5,
       0x80000018,
       {},
       "TAPI Detected an event: [LINE_REPLY] Param1: [5] Param2: [-2147483624] Text: [" + reply + "]"},
      {"placeholder of the agent messages",
       LINE_AGENTSESSIONSTATUS,
       1,
       2,
       {},
       "TAPI Detected an event: [LINE_AGENTSESSIONSTATUS] Param1: [1] Param2: [2] Text: [The "
       "LINE_AGENTSESSIONSTATUS message ???.]"},
      {"unknown id", 40, 7, 9, {}, "TAPI Detected an event with ID: [40] Param1: [7] Text: [UNKNOWN TAPI EVENT]"},
      {"id shown signed",
       0xFFFFFFFF,
       0,
       0,
       {},
       "TAPI Detected an event with ID: [-1] Param1: [0] Text: [UNKNOWN TAPI EVENT]"},
  };
  // Each case's name goes into its failure message.
  for (const DecodeCase& c : cases)
    EXPECT_EQ(CallInfoEventLine(c.id, c.p1, c.p2, c.callerIDFlags), c.expected) << c.what;
}

// Every entry of every table must be reachable from a message and named in
// its line; a mistyped constant would leave an entry that never shows.
TEST(EventLogLines, EveryEntryDecodesToItsOwnLabel) {
  // The brackets make the match whole, so a label is never counted as found inside a longer one.
  auto contains = [](const AnsiString& line, const char* label) {
    return line.find(AnsiString("[") + label + "]") != std::string::npos;
  };
  // These three messages name the value carried in Param1 rather than themselves, so they are
  // checked below through their state tables instead.
  const DWORD viaParam1[] = {LINE_CALLINFO, LINE_CALLSTATE, LINE_LINEDEVSTATE};
  for (const LogLabel& m : MessageLabels()) {
    bool decodedByParam = false;
    for (DWORD id : viaParam1) decodedByParam |= m.value == id;
    if (!decodedByParam) {
      EXPECT_TRUE(contains(CallInfoEventLine(m.value, 0, 0, {}), m.label)) << m.label;
    }
  }
  for (const LogLabel& s : CallInfoStateLabels())
    EXPECT_TRUE(contains(CallInfoEventLine(LINE_CALLINFO, s.value, 0, 0), s.label)) << s.label;
  for (const LogLabel& s : DeviceStateLabels())
    EXPECT_TRUE(contains(CallInfoEventLine(LINE_LINEDEVSTATE, s.value, 0, {}), s.label)) << s.label;
  for (const LogLabel& s : CallStateLabels()) {
    EXPECT_TRUE(contains(CallInfoEventLine(LINE_CALLSTATE, s.value, 0, {}), s.label)) << s.label;
    // Each listed mode of a state, passed as Param2, must show beside the state's own label.
    for (const LogLabel& mode : CallStateModeLabels(s.value)) {
      const AnsiString line = CallInfoEventLine(LINE_CALLSTATE, s.value, mode.value, {});
      EXPECT_TRUE(contains(line, s.label) && contains(line, mode.label)) << line;
    }
  }
}

// A line carries the labels it names in its first brackets (and a call
// state's mode), so a script can wait for an event by what the component
// reported rather than by text; lines of unknown messages carry none.
TEST(EventLogLines, EachDecodedLineCarriesTheLabelsItShows) {
  // A null label means the line names no value, as for unknown ids and states; a null mode means
  // no mode was decoded, as for connected with the unlisted 4.
  const struct {
    DWORD id, p1, p2;
    const char* label;
    const char* mode;
  } cases[] = {
      {LINE_CALLSTATE, LINECALLSTATE_CONNECTED, 1, "LINECALLSTATE_CONNECTED", "LINECONNECTEDMODE_ACTIVE"},
      {LINE_CALLSTATE, LINECALLSTATE_CONNECTED, 4, "LINECALLSTATE_CONNECTED", nullptr},
      {LINE_CALLSTATE, LINECALLSTATE_IDLE, 0, "LINECALLSTATE_IDLE", nullptr},
      {LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, "LINECALLINFOSTATE_CALLERID", nullptr},
      {LINE_LINEDEVSTATE, LINEDEVSTATE_RINGING, 0, "LINEDEVSTATE_RINGING", nullptr},
      {LINE_REPLY, 5, 0, "LINE_REPLY", nullptr},
      {LINE_CALLSTATE, 0x10000, 0, nullptr, nullptr},
      {LINE_CALLINFO, 0x8001, 0, nullptr, nullptr},
      {LINE_LINEDEVSTATE, 0x100000, 0, nullptr, nullptr},
      {40, 0, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const DecodedEvent decoded = DecodeCallInfoEvent(c.id, c.p1, c.p2, {});
    SCOPED_TRACE(decoded.line);
    // Decoding must not change the text: the line equals CallInfoEventLine's for the same input.
    EXPECT_EQ(decoded.line, CallInfoEventLine(c.id, c.p1, c.p2, {}));
    EXPECT_STREQ(decoded.labels.label, c.label);
    EXPECT_STREQ(decoded.labels.mode, c.mode);
    if (c.label) {
      EXPECT_TRUE(decoded.labels.Has(c.label));
      // The label without its first character must not match, so Has compares whole labels, not
      // substrings.
      EXPECT_FALSE(decoded.labels.Has(std::string(c.label).substr(1)));
    }
    if (c.mode) {
      EXPECT_TRUE(decoded.labels.Has(c.mode));
    }
    // An empty name never matches, even on lines that carry no label.
    EXPECT_FALSE(decoded.labels.Has(""));
  }
}

TEST(EventLogLines, TablesCoverTheApiValuesOnceEach) {
  // count pins each table's size, and singleBits says whether its values are bit flags or plain
  // ids.
  struct Expect {
    const char* name;
    std::span<const LogLabel> table;
    std::size_t count;
    bool singleBits;
  };
  const Expect tables[] = {
      {"messages", MessageLabels(), 32, false},
      {"call-info states", CallInfoStateLabels(), 28, true},
      {"call states", CallStateLabels(), 16, true},
      {"device states", DeviceStateLabels(), 20, true},
      {"offering modes", CallStateModeLabels(LINECALLSTATE_OFFERING), 2, true},
      {"dial tone modes", CallStateModeLabels(LINECALLSTATE_DIALTONE), 6, true},
      {"busy modes", CallStateModeLabels(LINECALLSTATE_BUSY), 4, true},
      {"connected modes", CallStateModeLabels(LINECALLSTATE_CONNECTED), 2, true},
      {"disconnect modes", CallStateModeLabels(LINECALLSTATE_DISCONNECTED), 13, true},
  };
  for (const Expect& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.table.size(), t.count);
    std::set<DWORD> values;
    for (std::size_t i = 0; i < t.table.size(); ++i) {
      const LogLabel& e = t.table[i];
      EXPECT_TRUE(values.insert(e.value).second) << e.label;
      // In value order, from the lowest bit (or id 0) up without gaps.
      EXPECT_EQ(e.value, t.singleBits ? DWORD{1} << i : DWORD(i)) << e.label;
      const std::string text = e.description;
      EXPECT_FALSE(text.empty()) << e.label;
      EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << e.label;
      // One or two sentences: a reader takes them in at a glance.
      int sentences = 0;
      // A '.' counts as a sentence end when it ends the text or a space follows, so the point in
      // "1.5" does not count and "Ends. Then." counts 2.
      for (std::size_t at = 0; (at = text.find('.', at)) != std::string::npos; ++at)
        sentences += at + 1 == text.size() || text[at + 1] == ' ';
      EXPECT_TRUE(sentences == 1 || sentences == 2) << e.label << ": " << text;
      // Text(), which the lines show between "Text: [" and "]", must also stay on one line.
      EXPECT_EQ(std::string(e.Text()).find_first_of("\r\n"), std::string::npos) << e.label;
    }
  }
}

// Builders for the component's other handlers and for command results, compared as exact strings.
TEST(EventLogLines, SpecificHandlerAndCommandLines) {
  const std::pair<AnsiString, AnsiString> cases[] = {
      {TapiErrorLine("lineOpen failed", 3, -1),
       "Internal TAPI error in section [3] function [-1] msg: lineOpen failed"},
      {CallerIDLine("Ann", "5551234", 4), "TAPI Detected CallerID event: Name: Ann Phone: 5551234 Call Type: 4"},
      {CallerIDLine("", "N/A", 0), "TAPI Detected CallerID event: Name:  Phone: N/A Call Type: 0"},
      // The caller's texts cannot break the line or start another.
      {CallerIDLine("Zo\xC3\xAB\nTAPI Detected an event: [LINECALLSTATE_CONNECTED]", "555\r\x1B[1", 0),
       "TAPI Detected CallerID event: Name: Zo\xC3\xAB?TAPI Detected an event: [LINECALLSTATE_CONNECTED] Phone: "
       "555??[1 Call Type: 0"},
      {CallConnectedLine(), "TAPI component called CallConnected Event."},
      {CallDisconnectedLine(), "TAPI component called CallDisconnected Event."},
      {RingLine(2), "Detected RING event via TAPI, RINGS: 2"},
      {AnswerResultLine(true, 0x10005), "Call Answered for hCall Handle: 65541"},
      {AnswerResultLine(false, 0), "FAILED TO ANSWER Call for hCall Handle: 0"},
      {AnswerResultLine(false, 0xFFFFFFFF), "FAILED TO ANSWER Call for hCall Handle: -1"},
      {OpenFailedText("2.0"), "Error Opening TAPI Device! Detected TAPI Version: 2.0"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(line, expected);
}

}  // namespace

namespace {

// What a far end or a faulty line can put into a digit's line is only ever
// a key of the pad or '?', and every line names its event for `event`.
TEST(EventLogLines, DigitAndToneLinesShowOnlyPadKeysAndCarryTheirLabels) {
  using telephony::DigitSource;
  // Each case pairs a built line and its labels with the text, label and mode expected; a null
  // mode means the value had no listed label.
  const struct {
    AnsiString line, expected;
    EventLabels labels;
    const char* label;
    const char* mode;
  } cases[] = {
      {DigitLine('7', LINEDIGITMODE_DTMF, DigitSource::Rfc4733), "Digit heard: 7 (RFC 4733)",
       DigitLabels(LINEDIGITMODE_DTMF), "OnCallDigitEvent", "LINEDIGITMODE_DTMF"},
      {DigitLine('\n', LINEDIGITMODE_DTMFEND, DigitSource::Unknown), "Digit ended: ?",
       DigitLabels(LINEDIGITMODE_DTMFEND), "OnCallDigitEvent", "LINEDIGITMODE_DTMFEND"},
      {ToneLine(telephony::HeardTone::FaxCalling), "Tone heard: fax calling tone", kCallToneLabels, "OnCallToneEvent",
       nullptr},
      {MediaLine(LINEMEDIAMODE_G3FAX), "Media heard: fax", MediaLabels(LINEMEDIAMODE_G3FAX), "OnCallMediaEvent",
       "LINEMEDIAMODE_G3FAX"},
      {MediaLine(0x40), "Media heard: mode 64", MediaLabels(0x40), "OnCallMediaEvent", nullptr},
      {DigitsGatheredLine("12\x1b[#", LINEGATHERTERM_TERMDIGIT), "Digits gathered: 12??# (termination digit)",
       DigitsGatheredLabels(LINEGATHERTERM_TERMDIGIT), "OnCallDigitsGatheredEvent", "LINEGATHERTERM_TERMDIGIT"},
      {DigitsGatheredLine("9999", LINEGATHERTERM_BUFFERFULL), "Digits gathered: 9999 (all digits asked for)",
       DigitsGatheredLabels(LINEGATHERTERM_BUFFERFULL), "OnCallDigitsGatheredEvent", "LINEGATHERTERM_BUFFERFULL"},
      {DigitsGatheredLine("", LINEGATHERTERM_CANCEL), "Digits gathered: none (cancelled)",
       DigitsGatheredLabels(LINEGATHERTERM_CANCEL), "OnCallDigitsGatheredEvent", "LINEGATHERTERM_CANCEL"},
      {DigitsGatheredLine("1", 0x40), "Digits gathered: 1 (ended for reason 64)", DigitsGatheredLabels(0x40),
       "OnCallDigitsGatheredEvent", nullptr},
      {*DigitsSentLine("123#", LINEGENERATETERM_DONE), "Digits sent: 123#", GenerateLabels(LINEGENERATETERM_DONE),
       "OnCallGenerateEvent", "LINEGENERATETERM_DONE"},
      {*DigitsSentLine("12", LINEGENERATETERM_CANCEL), "Digits cut short: 12", GenerateLabels(LINEGENERATETERM_CANCEL),
       "OnCallGenerateEvent", "LINEGENERATETERM_CANCEL"},
  };
  // The tone line carries kCallToneLabels with no mode; an unlisted media mode or gather reason is
  // printed as a number (0x40 as 64) with no mode, and in "12\x1b[#" both the escape and '[' are
  // not pad keys and become '?'.
  for (const auto& c : cases) {
    EXPECT_EQ(c.line, c.expected);
    EXPECT_STREQ(c.labels.label, c.label) << c.expected;
    EXPECT_STREQ(c.labels.mode, c.mode) << c.expected;
  }
  // DigitsSentLine gives nothing for an empty digit string, which is why the cases above
  // dereference it only for non-empty ones.
  EXPECT_FALSE(DigitsSentLine("", LINEGENERATETERM_DONE)) << "a tone's end has no digits line";
  EXPECT_TRUE(IsDigitText("0123456789*#ABCD"));
  // Pad keys are 0-9, *, # and A-D; empty text, lowercase letters, spaces and E are refused.
  for (const char* text : {"", "12a", "1 2", "E"}) EXPECT_FALSE(IsDigitText(text)) << text;
}

}  // namespace
