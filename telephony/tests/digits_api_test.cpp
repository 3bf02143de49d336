// Digits and tones through the line API: who hears a digit and in which
// mode, gathering into the caller's buffer, tones matched by entry and by
// media mode, sending, refusals, and how all of it ends with the call.
#include <cstring>

#include "telephony/tests/digit_line.h"

using namespace teltest;
using telephony::DigitSource;
using telephony::HeardTone;

namespace {

// Adds no members: every test here runs on DigitLineTest's provider, with an owner and a monitor
// handle on both devices.
class DigitsApi : public DigitLineTest {};

// What LINE_MONITORDIGITS messages said, as "digit/mode/source" words.
std::vector<std::string> Heard(const std::vector<LINEMESSAGE>& messages) {
  std::vector<std::string> words;
  for (const LINEMESSAGE& m : messages) {
    EXPECT_EQ(m.dwMessageID, LINE_MONITORDIGITS);
    // dwParam3 must be a recent tick count; the unsigned subtraction stays right across a tick
    // wrap, and 2000 ms allows for a slow run.
    const DWORD now = GetTickCount();
    EXPECT_LE(now - m.dwParam3, 2000u) << "dwParam3 is the tick count of the digit";
    // dwParam1 packs the digit with its source, taken apart by DigitOf and DigitSourceOf, while
    // dwParam2 carries the mode: DTMF for a digit's start, DTMFEND for its end.
    words.push_back(std::string(1, telephony::DigitOf(m.dwParam1)) + "/" +
                    (m.dwParam2 == LINEDIGITMODE_DTMF      ? "start"
                     : m.dwParam2 == LINEDIGITMODE_DTMFEND ? "end"
                                                           : "?") +
                    "/" + telephony::DigitSourceName(telephony::DigitSourceOf(m.dwParam1)));
  }
  return words;
}

// One call serves every row, so each row's lineMonitorDigits replaces the previous row's modes on
// both handles, and the last row, with zero, switches both off.
TEST_F(DigitsApi, EachHandleHearsDigitsInTheModesItWatches) {
  struct Row {
    DWORD ownerModes, monitorModes;
    std::vector<std::string> owner, monitor;
  };
  const Row rows[] = {
      {LINEDIGITMODE_DTMF, 0, {"7/start/in-band", "#/start/RFC 4733"}, {}},
      {LINEDIGITMODE_DTMFEND,
       LINEDIGITMODE_DTMF,
       {"7/end/in-band", "#/end/RFC 4733"},
       {"7/start/in-band", "#/start/RFC 4733"}},
      {LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND,
       LINEDIGITMODE_DTMFEND,
       {"7/start/in-band", "7/end/in-band", "#/start/RFC 4733", "#/end/RFC 4733"},
       {"7/end/in-band", "#/end/RFC 4733"}},
      {0, 0, {}, {}},
  };
  const DigitCall call = Call(kHears);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.ownerModes) + "/" + std::to_string(row.monitorModes));
    ASSERT_EQ(lineMonitorDigits(call.owner, row.ownerModes), 0);
    ASSERT_EQ(lineMonitorDigits(call.monitor, row.monitorModes), 0);
    LINECALLINFO info{};
    info.dwTotalSize = sizeof info;
    // dwMonitorDigitModes reports the owner handle's own modes, not the monitor's as well.
    ASSERT_EQ(lineGetCallInfo(call.owner, &info), 0);
    EXPECT_EQ(info.dwMonitorDigitModes, row.ownerModes);
    // One digit from each source; a handle watching both modes gets a digit's start and end before
    // the next digit's start.
    Digit(call, '7', false, DigitSource::InBand);
    Digit(call, '7', true, DigitSource::InBand);
    Digit(call, '#', false, DigitSource::Rfc4733);
    Digit(call, '#', true, DigitSource::Rfc4733);
    // Not a key: a provider's garbage reaches nobody.
    Digit(call, 'x', false);
    EXPECT_EQ(Heard(Drain(owner)), row.owner);
    EXPECT_EQ(Heard(Drain(monitor)), row.monitor);
  }
}

// The source sits in the byte above the digit: SipInfo turns 'D' into 'D' | 0x300, while a source
// value the service does not know leaves that byte zero, the bare digit.
TEST_F(DigitsApi, SourceBitsSitBesideTheDigitAndUnknownSourcesStayInTheirByte) {
  const DigitCall call = Call(kHears);
  ASSERT_EQ(lineMonitorDigits(call.owner, LINEDIGITMODE_DTMF), 0);
  Digit(call, 'D', false, DigitSource::SipInfo);
  Digit(call, '0', false, static_cast<DigitSource>(0x1234));
  const auto messages = Drain(owner);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].dwParam1, static_cast<DWORD>('D') | 0x300u);
  EXPECT_EQ(messages[1].dwParam1, static_cast<DWORD>('0')) << "an unknown source is reported as unknown";
}

// A buffer with a guard byte pattern, so that writes past what the gathering
// may touch, and writes before it ended, show.
struct Buffer {
  // n bytes the gathering may write, plus four guard bytes, all '~', so every byte it writes
  // stands out and any write past n shows in the guard.
  explicit Buffer(std::size_t n) : bytes(n + 4, '~') {}
  // Returns a copy, so each check sees the bytes as they were at that moment.
  std::string Seen() const { return bytes; }
  std::string bytes;
};

TEST_F(DigitsApi, GatheringWritesTheBufferOnceItEndsAndSaysWhy) {
  struct Row {
    const char* name;
    DWORD size;
    const char* terminators;
    std::string pressed;
    DWORD reason;
    std::string buffer;  // the whole block, guard bytes included
  };
  // Traced: 'full' puts 1, 2, 3 into three bytes with no zero and ignores the 4; a termination
  // digit stays in the buffer and gets a zero after it when room is left ('12*', a zero, the 3
  // never written, 8 + 4 = 12 bytes); one that fills the buffer gets no zero.
  const Row rows[] = {
      {"full", 3, nullptr, "1234", LINEGATHERTERM_BUFFERFULL, std::string("123~~~~")},
      {"termination digit", 8, "#*", "12*3", LINEGATHERTERM_TERMDIGIT, std::string("12*\0~~~~~~~~", 12)},
      {"termination digit that fills", 3, "#", "12#", LINEGATHERTERM_TERMDIGIT, std::string("12#~~~~")},
      {"one digit", 1, "", "9", LINEGATHERTERM_BUFFERFULL, std::string("9~~~~")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DigitCall call = Call(kHears);
    Buffer buffer(row.size);
    // The monitor handle may gather, though it may not send; with both timeouts zero, only digits
    // end it.
    ASSERT_EQ(lineGatherDigits(call.monitor, LINEDIGITMODE_DTMF, buffer.bytes.data(), row.size, row.terminators, 0, 0),
              0);
    Digit(call, row.pressed[0], false);
    // Up to a digit's start nothing is written; a one-digit gathering is exempt, since that start
    // alone may fill it.
    EXPECT_TRUE(row.size == 1 || buffer.Seen() == std::string(row.size + 4, '~')) << "written before the end";
    Digit(call, row.pressed[0], true);
    Press(call, row.pressed.substr(1));
    // Taken keeps only LINE_GATHERDIGITS and discards the rest of the monitor's queue.
    const auto ends = Taken(monitor, LINE_GATHERDIGITS);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].hDevice, call.monitor);
    EXPECT_EQ(ends[0].dwParam1, row.reason);
    EXPECT_EQ(buffer.Seen(), row.buffer);
    // The owner gets no end for a gathering that the monitor handle started.
    EXPECT_TRUE(Taken(owner, LINE_GATHERDIGITS).empty()) << "only the gathering handle hears of it";
  }
}

TEST_F(DigitsApi, CancelledReplacedAndCallEndGatheringsKeepTheirDigits) {
  const DigitCall call = Call(kHears);
  // Three 10-byte buffers, 14 bytes each with their guards.
  Buffer first(10), second(10), third(10);
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, first.bytes.data(), 10, "#", 0, 0), 0);
  Press(call, "12");
  // A new gathering ends the old one first, as cancelled.
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, second.bytes.data(), 10, "#", 0, 0), 0);
  auto ends = Taken(owner, LINE_GATHERDIGITS);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].dwParam1, LINEGATHERTERM_CANCEL);
  // The cancelled gathering keeps its '12' and closes it with a zero; the guards after it stay
  // untouched.
  EXPECT_EQ(first.Seen(), std::string("12\0~~~~~~~~~~~", 14));
  Press(call, "3");
  // A null buffer with size zero cancels the running gathering, which keeps the '3' pressed since
  // it began.
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0), 0);
  ends = Taken(owner, LINE_GATHERDIGITS);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].dwParam1, LINEGATHERTERM_CANCEL);
  EXPECT_EQ(second.Seen(), std::string("3\0~~~~~~~~~~~~", 14));
  EXPECT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0), 0) << "nothing to cancel";
  EXPECT_TRUE(Drain(owner).empty());

  // The call's end cancels what runs, before the state that ends it.
  ASSERT_EQ(lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, third.bytes.data(), 10, nullptr, 0, 0), 0);
  // A sending is left running so that the call's end has to close it as well.
  ASSERT_EQ(lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, "55", 0), 0);
  Press(call, "45");
  // Disconnection ends the gathering and the sending, each reported before the DISCONNECTED state.
  provider->events->CallState(call.key, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
  // The provider's own late cancel of the sending is not a second end.
  provider->events->CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_CANCEL, GetTickCount(), 0);
  provider->events->CallState(call.key, LINECALLSTATE_IDLE, 0);
  std::vector<DWORD> order;
  for (const LINEMESSAGE& m : Drain(owner))
    order.push_back(m.dwMessageID == LINE_CALLSTATE ? m.dwParam1 : m.dwMessageID);
  EXPECT_EQ(order,
            (std::vector<DWORD>{LINE_GATHERDIGITS, LINE_GENERATE, LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
  // Digits pressed before the end are kept: '45' and then a zero.
  EXPECT_EQ(third.Seen(), std::string("45\0~~~~~~~~~~~", 14));
}

TEST_F(DigitsApi, WatchesEndWithTheConnectionAndGoWithTheHandle) {
  const DigitCall call = Call(kHears);
  ASSERT_EQ(lineMonitorDigits(call.owner, LINEDIGITMODE_DTMF), 0);
  // Watches on the connected call: the owner's digits, fax media and busy tone, and a gathering on
  // the monitor handle.
  ASSERT_EQ(lineMonitorMedia(call.owner, LINEMEDIAMODE_G3FAX), 0);
  const LINEMONITORTONE busy = telephony::EntryFor(HeardTone::Busy, 1);
  ASSERT_EQ(lineMonitorTones(call.owner, &busy, 1), 0);
  Buffer buffer(4);
  ASSERT_EQ(lineGatherDigits(call.monitor, LINEDIGITMODE_DTMF, buffer.bytes.data(), 4, nullptr, 0, 0), 0);
  // Held is not connected: everything stops, and stays stopped when the
  // call connects again.
  provider->events->CallState(call.key, LINECALLSTATE_ONHOLD, 0);
  provider->events->CallState(call.key, LINECALLSTATE_CONNECTED, 0);
  // Discards the owner's state messages, so the empty check below sees only what the digit and the
  // tones would bring.
  Drain(owner);
  // The hold ends the monitor's gathering once; with no digit yet, only its zero goes into the
  // first byte.
  EXPECT_EQ(Taken(monitor, LINE_GATHERDIGITS).size(), 1u);
  LINECALLINFO info{};
  info.dwTotalSize = sizeof info;
  ASSERT_EQ(lineGetCallInfo(call.owner, &info), 0);
  // The call info shows the owner's digit and media watches cleared by the hold.
  EXPECT_EQ(info.dwMonitorDigitModes, 0u);
  EXPECT_EQ(info.dwMonitorMediaModes, 0u);
  Press(call, "1");
  // Neither tone reaches the owner, now that its tone and media watches are gone.
  provider->events->CallTone(call.key, HeardTone::Busy);
  provider->events->CallTone(call.key, HeardTone::FaxCalling);
  EXPECT_TRUE(Drain(owner).empty());

  // A handle deallocated while it gathers is not written to any more.
  ASSERT_EQ(lineGatherDigits(call.monitor, LINEDIGITMODE_DTMF, buffer.bytes.data(), 4, nullptr, 0, 0), 0);
  ASSERT_EQ(lineDeallocateCall(call.monitor), 0);
  Press(call, "2");
  // Going idle after the deallocation writes nothing and sends no end, so the 4 + 4 = 8 bytes hold
  // only that earlier zero.
  provider->events->CallState(call.key, LINECALLSTATE_IDLE, 0);
  EXPECT_EQ(buffer.Seen(), std::string("\0~~~~~~~", 8));
  EXPECT_TRUE(Taken(monitor, LINE_GATHERDIGITS).empty());
}

TEST_F(DigitsApi, TonesReachTheEntriesThatNameThemAndMediaModesTheirWatchers) {
  const DigitCall call = Call(kHears);
  // A fourth entry built from busy with dwDuration 0; the rows expect it to answer both busy and
  // congestion.
  LINEMONITORTONE busyOrCongestion = telephony::EntryFor(HeardTone::Busy, 4);
  busyOrCongestion.dwDuration = 0;
  // Each entry's dwAppSpecific, 1 to 4, comes back as dwParam1 of LINE_MONITORTONE, in list order.
  const LINEMONITORTONE entries[] = {telephony::EntryFor(HeardTone::Busy, 1),
                                     telephony::EntryFor(HeardTone::Congestion, 2),
                                     telephony::EntryFor(HeardTone::Dial, 3), busyOrCongestion};
  ASSERT_EQ(lineMonitorTones(call.owner, entries, 4), 0);
  // The monitor watches G3FAX only, so both fax tones report it while the modem answer tone gives
  // nothing.
  ASSERT_EQ(lineMonitorMedia(call.monitor, LINEMEDIAMODE_G3FAX), 0);
  struct Row {
    HeardTone tone;
    std::vector<DWORD> ownerTones;  // dwAppSpecific of each LINE_MONITORTONE
    std::vector<DWORD> monitorMedia;
  };
  const Row rows[] = {
      {HeardTone::Busy, {1, 4}, {}},
      {HeardTone::Congestion, {2, 4}, {}},
      {HeardTone::Dial, {3}, {}},
      {HeardTone::Ringback, {}, {}},
      {HeardTone::FaxCalling, {}, {LINEMEDIAMODE_G3FAX}},
      {HeardTone::FaxAnswer, {}, {LINEMEDIAMODE_G3FAX}},
      {HeardTone::ModemAnswer, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(telephony::InfoOf(row.tone).name);
    provider->events->CallTone(call.key, row.tone);
    std::vector<DWORD> tones, media;
    for (const LINEMESSAGE& m : Drain(owner)) {
      EXPECT_EQ(m.dwMessageID, LINE_MONITORTONE);
      tones.push_back(m.dwParam1);
    }
    for (const LINEMESSAGE& m : Drain(monitor)) {
      EXPECT_EQ(m.dwMessageID, LINE_MONITORMEDIA);
      media.push_back(m.dwParam1);
    }
    EXPECT_EQ(tones, row.ownerTones);
    EXPECT_EQ(media, row.monitorMedia);
  }
  // Once DATAMODEM is watched, the modem answer tone gives exactly one message.
  ASSERT_EQ(lineMonitorMedia(call.monitor, LINEMEDIAMODE_DATAMODEM), 0);
  provider->events->CallTone(call.key, HeardTone::ModemAnswer);
  ASSERT_EQ(Drain(monitor).size(), 1u);
  // A null list of zero entries stops the owner's tone watching.
  ASSERT_EQ(lineMonitorTones(call.owner, nullptr, 0), 0);
  provider->events->CallTone(call.key, HeardTone::Busy);
  EXPECT_TRUE(Drain(owner).empty());
}

TEST_F(DigitsApi, SendingBringsTheDurationIntoRangeAndANullListCancels) {
  const DigitCall call = Call(kHears);
  // Asked and given durations: 0 takes the 100 ms default, 1 rises to the 40 ms floor, 5001 falls
  // to the 5000 ms ceiling, and values within the range pass unchanged.
  const std::pair<DWORD, DWORD> durations[] = {{0, 100}, {1, 40}, {40, 40}, {250, 250}, {5000, 5000}, {5001, 5000}};
  for (const auto& [asked, given] : durations)
    ASSERT_EQ(lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, "0123456789*#ABCD", asked), 0) << asked;
  // A null digit list cancels, reaching the provider as an empty string, so seven calls in all.
  ASSERT_EQ(lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, nullptr, 0), 0);
  // sent is guarded by the provider's mutex, which GenerateDigits also takes.
  std::lock_guard lock(provider->mu);
  ASSERT_EQ(provider->sent.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(provider->sent[i].first, "0123456789*#ABCD");
    EXPECT_EQ(provider->sent[i].second, durations[i].second) << durations[i].first;
  }
  EXPECT_EQ(provider->sent[6].first, "");
}

TEST_F(DigitsApi, GenerationEndsReachOwnersOncePerSending) {
  const DigitCall call = Call(kHears);
  ASSERT_EQ(lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, "1", 0), 0);
  // One sending expects one end, and this first report takes it.
  provider->events->CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_DONE, 1, 0);
  // An end nobody asked for (a second report of the same sending) is dropped.
  provider->events->CallMessage(call.key, LINE_GENERATE, LINEGENERATETERM_DONE, 2, 0);
  const auto ends = Taken(owner, LINE_GENERATE);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].dwParam1, LINEGENERATETERM_DONE);
  // Generation ends go only to the owner handle that sent.
  EXPECT_TRUE(Taken(monitor, LINE_GENERATE).empty());
}

TEST_F(DigitsApi, RefusalsComeInTheApiOrder) {
  const DigitCall call = Call(kHears);
  // A connected call on the device that hears, one left offering, and a connected call on the
  // device that does none of it.
  const DigitCall offered = Call(kHears, LINECALLSTATE_OFFERING);
  const DigitCall deaf = Call(kDeaf);
  // Never written to, as every gathering in the table is refused.
  char buffer[8];
  const LINEMONITORTONE busy = telephony::EntryFor(HeardTone::Busy, 1);
  // Five entries against the device's limit of kToneEntries, four.
  const LINEMONITORTONE tooMany[kToneEntries + 1] = {busy, busy, busy, busy, busy};
  LINEMONITORTONE unheard = busy;
  // With dwFrequency2 changed, the entry no longer names a tone the service hears.
  unheard.dwFrequency2 = 1000;
  // A handle value no call was given.
  const HCALL bad = 0xDEAD;
  struct Row {
    const char* what;
    LONG result;
    LONG expected;
  };
  // Each call runs as the table is built, in listed order. Zero and 256 digits are bad parameters;
  // 9 and 600001 ms sit just outside the 10 to 600000 ms gathering timeouts the device reports;
  // letters are sent only as upper-case A to D; a cancel on a line that sends nothing still
  // succeeds.
  const Row rows[] = {
      {"monitor digits, bad handle", lineMonitorDigits(bad, LINEDIGITMODE_DTMF), LINEERR_INVALCALLHANDLE},
      {"monitor digits, offered", lineMonitorDigits(offered.owner, LINEDIGITMODE_DTMF), LINEERR_INVALCALLSTATE},
      {"monitor digits, pulse", lineMonitorDigits(call.owner, LINEDIGITMODE_PULSE), LINEERR_INVALDIGITMODE},
      {"monitor digits, deaf", lineMonitorDigits(deaf.monitor, LINEDIGITMODE_DTMF), LINEERR_INVALDIGITMODE},
      {"monitor tones, bad handle", lineMonitorTones(bad, &busy, 1), LINEERR_INVALCALLHANDLE},
      {"monitor tones, offered", lineMonitorTones(offered.owner, &busy, 1), LINEERR_INVALCALLSTATE},
      {"monitor tones, too many", lineMonitorTones(call.owner, tooMany, kToneEntries + 1), LINEERR_INVALTONELIST},
      {"monitor tones, deaf", lineMonitorTones(deaf.owner, &busy, 1), LINEERR_INVALTONELIST},
      {"monitor tones, unheard", lineMonitorTones(call.owner, &unheard, 1), LINEERR_INVALTONE},
      {"monitor media, bad handle", lineMonitorMedia(bad, LINEMEDIAMODE_G3FAX), LINEERR_INVALCALLHANDLE},
      {"monitor media, offered", lineMonitorMedia(offered.owner, LINEMEDIAMODE_G3FAX), LINEERR_INVALCALLSTATE},
      {"monitor media, voice", lineMonitorMedia(call.owner, LINEMEDIAMODE_INTERACTIVEVOICE), LINEERR_INVALMEDIAMODE},
      {"monitor media, deaf", lineMonitorMedia(deaf.owner, LINEMEDIAMODE_G3FAX), LINEERR_INVALMEDIAMODE},
      {"gather, bad handle", lineGatherDigits(bad, LINEDIGITMODE_DTMF, buffer, 8, "#", 0, 0), LINEERR_INVALCALLHANDLE},
      {"gather, offered", lineGatherDigits(offered.owner, LINEDIGITMODE_DTMF, buffer, 8, "#", 0, 0),
       LINEERR_INVALCALLSTATE},
      {"gather, end mode", lineGatherDigits(call.owner, LINEDIGITMODE_DTMFEND, buffer, 8, "#", 0, 0),
       LINEERR_INVALDIGITMODE},
      {"gather, deaf", lineGatherDigits(deaf.owner, LINEDIGITMODE_DTMF, buffer, 8, "#", 0, 0), LINEERR_INVALDIGITMODE},
      {"gather, no digits", lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 0, "#", 0, 0), LINEERR_INVALPARAM},
      {"gather, 256 digits", lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 256, "#", 0, 0),
       LINEERR_INVALPARAM},
      {"gather, bad terminator", lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 8, "#e", 0, 0),
       LINEERR_INVALDIGITS},
      {"gather, 17 terminators", lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 8, "0123456789*#ABCD#", 0, 0),
       LINEERR_INVALDIGITS},
      {"gather, first timeout short", lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 8, "#", 9, 0),
       LINEERR_INVALTIMEOUT},
      {"gather, inter timeout long", lineGatherDigits(call.owner, LINEDIGITMODE_DTMF, buffer, 8, "#", 0, 600001),
       LINEERR_INVALTIMEOUT},
      {"generate, bad handle", lineGenerateDigits(bad, LINEDIGITMODE_DTMF, "1", 0), LINEERR_INVALCALLHANDLE},
      {"generate, monitor", lineGenerateDigits(call.monitor, LINEDIGITMODE_DTMF, "1", 0), LINEERR_NOTOWNER},
      {"generate, offered", lineGenerateDigits(offered.owner, LINEDIGITMODE_DTMF, "1", 0), LINEERR_INVALCALLSTATE},
      {"generate, pulse", lineGenerateDigits(call.owner, LINEDIGITMODE_PULSE, "1", 0), LINEERR_INVALDIGITMODE},
      {"generate, deaf", lineGenerateDigits(deaf.owner, LINEDIGITMODE_DTMF, "1", 0), LINEERR_INVALDIGITMODE},
      {"generate, letter", lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, "12E", 0), LINEERR_INVALDIGITLIST},
      {"generate, lower case", lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, "a", 0), LINEERR_INVALDIGITLIST},
      {"generate, empty", lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, "", 0), LINEERR_INVALDIGITLIST},
      {"cancel on a line that sends none", lineGenerateDigits(deaf.owner, LINEDIGITMODE_DTMF, nullptr, 0), 0},
      {"generate, 256 digits", lineGenerateDigits(call.owner, LINEDIGITMODE_DTMF, std::string(256, '1').c_str(), 0),
       LINEERR_INVALDIGITLIST},
  };
  // Checked only now, after every call in the table has run.
  for (const Row& row : rows) EXPECT_EQ(row.result, row.expected) << row.what;
  // The refused sendings, and the cancel of none, never reached the line.
  std::lock_guard lock(provider->mu);
  EXPECT_TRUE(provider->sent.empty());
}

TEST_F(DigitsApi, CapabilitiesAndCallFeaturesFollowTheDevice) {
  for (DWORD device : {kHears, kDeaf}) {
    SCOPED_TRACE(device);
    const bool hears = device == kHears;
    LINEDEVCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    ASSERT_EQ(lineGetDevCaps(owner.app, device, TAPI_VERSION2_0, 0, &caps), 0);
    // The device that hears reports DTMF sending, DTMF start and end watching, four tone entries
    // of up to three frequencies and gathering timeouts of 10 to 600000 ms; the deaf device
    // reports zero for each.
    EXPECT_EQ(caps.dwGenerateDigitModes, hears ? LINEDIGITMODE_DTMF : 0u);
    EXPECT_EQ(caps.dwMonitorDigitModes, hears ? LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND : 0u);
    EXPECT_EQ(caps.dwMonitorToneMaxNumEntries, hears ? kToneEntries : 0u);
    EXPECT_EQ(caps.dwMonitorToneMaxNumFreq, hears ? 3u : 0u);
    EXPECT_EQ(caps.dwGatherDigitsMinTimeout, hears ? 10u : 0u);
    EXPECT_EQ(caps.dwGatherDigitsMaxTimeout, hears ? 600000u : 0u);

    constexpr DWORD kWatch = LINECALLFEATURE_MONITORDIGITS | LINECALLFEATURE_GATHERDIGITS |
                             LINECALLFEATURE_MONITORTONES | LINECALLFEATURE_MONITORMEDIA;
    constexpr DWORD kAll = kWatch | LINECALLFEATURE_GENERATEDIGITS;
    // An offered call and a connected call on each device, in that order.
    const DigitCall offered = Call(device, LINECALLSTATE_OFFERING);
    const DigitCall call = Call(device);
    const auto features = [](HCALL h) {
      LINECALLSTATUS status{};
      status.dwTotalSize = sizeof status;
      EXPECT_EQ(lineGetCallStatus(h, &status), 0);
      // Masks off feature bits that have nothing to do with digits, tones or media.
      return status.dwCallFeatures & kAll;
    };
    // The owner of a connected call on the device that hears gets all five features; the monitor
    // lacks GENERATEDIGITS, as sending needs the owner; an offered call gets none.
    EXPECT_EQ(features(call.owner), hears ? kAll : 0u);
    EXPECT_EQ(features(call.monitor), hears ? kWatch : 0u);
    EXPECT_EQ(features(offered.owner), 0u);
  }
}

}  // namespace
