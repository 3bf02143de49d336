/*
 * Checks the CSV helpers against fixed inputs: quoting and defusing of single fields, local ISO
 * times under chosen time zones, and the header and one full row of a record. ZoneScope saves TZ
 * when it is made and lets a test switch zones. When it ends, it restores TZ, or removes it if it
 * was unset, and calls tzset, so one test's zone does not carry into the next.
 */
#include "app/history/call_csv.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "app/history/tests/call_test_support.h"

namespace history {
namespace {

// The time zone for one test, as TZ names it.
class ZoneScope {
 public:
  ZoneScope() {
    if (const char* before = std::getenv("TZ")) saved_ = before;
    // Whether TZ was set is kept apart from its text, so an unset TZ is removed again rather than
    // restored as empty.
    had_ = std::getenv("TZ") != nullptr;
  }
  ~ZoneScope() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // tzset makes the C library read TZ again; without it, local time could stay in the earlier
  // zone.
  void Use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Per the cases: a comma or quote forces quoting with inner quotes doubled; control bytes, DEL and
// the UTF-8 NEL are dropped while ä stays; =, +, @ and -A1+1 gain a leading apostrophe, but -5, a
// lone - and a later = do not.
TEST(CallCsv, FieldsAreQuotedDefusedAndStrippedOfControls) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines\tand\x1b[31mred\x7f", "twolinesand[31mred"},
      {"C1\xc2\x85next \xc3\xa4", "C1next \xc3\xa4"},  // NEL goes, an a-umlaut stays
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+4930123", "'+4930123"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-A1+1", "'-A1+1"},
      {"-5", "-5"},
      {"-", "-"},
      {"\t=1+1", "'=1+1"},  // the tab is taken out first, so the formula still shows
      {"a=1", "a=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.in), c.out) << c.in;
}

// TZ offsets count west as positive, so XST-5:30 is shown as +05:30 and YST3 as -03:00.
// Milliseconds are cut off (…444999 shows :04), -1 falls to the last second before the epoch, and
// 0 gives an empty field.
TEST(CallCsv, TimesAreLocalWithTheirOffset) {
  ZoneScope zone;
  struct Case {
    const char* zone;
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {"UTC0", 1'765'639'444'999, "2025-12-13T15:24:04+00:00"},
      {"XST-5:30", 1'765'639'444'000, "2025-12-13T20:54:04+05:30"},
      {"YST3", 1'765'639'444'000, "2025-12-13T12:24:04-03:00"},
      {"UTC0", -1, "1969-12-31T23:59:59+00:00"},
      {"UTC0", 0, ""},
  };
  for (const Case& c : cases) {
    zone.Use(c.zone);
    EXPECT_EQ(IsoLocalTime(c.ms), c.text) << c.zone << " " << c.ms;
  }
}

TEST(CallCsv, ARowHoldsEveryFieldInTheHeadersOrder) {
  ZoneScope zone;
  zone.Use("UTC0");
  CallRecord r = testing::FullRecord(1);
  r.measures = {{"heard", R"({"rms":-21.5})"}};
  EXPECT_EQ(CsvHeader(),
            "key,line,line name,direction,number,name,number withheld,name withheld,dialled,started,connected,ended,"
            "final state,disconnect mode,digits received,digits sent,played,recorded,measures,checks,packets received,"
            "packets lost,jitter ms,round trip ms\r\n");
  // For FullRecord(1) the number gains an apostrophe, the name is quoted for its comma and quotes,
  // 31.25 s shows as 31.2 s, jitter 2.125 as 2.1, and the round trip 14.5 + 1 as 15.5.
  EXPECT_EQ(CsvRow(r),
            "run1-call1,4,SIP line 1,outgoing,'+49301000001,\"\xc3\x84rger, \"\"Ann\"\" 1\",yes,no,03012341,"
            "2025-12-06T05:47:40+00:00,2025-12-06T05:47:44+00:00,2025-12-06T05:48:20+00:00,DISCONNECTED,NORMAL,12#,"
            "*9,/sounds/hello.wav (2.5 s); /sounds/bye 1.wav (failed),/rec/call1.wav (31.2 s),"
            "\"heard: {\"\"rms\"\":-21.5}\",heard /refs/hello 1.wav passed: snr 31.0 dB; recording /refs/bye.wav "
            "failed (snr 12.1 dB < 20; lost 2 > 0): snr 12.1 dB,1991,1,2.1,15.5\r\n");
  // Figures the line did not know are empty fields, not zeros.
  r.quality.roundTripMs.reset();
  // Only the last field empties; packets and jitter keep their values.
  EXPECT_TRUE(CsvRow(r).ends_with("snr 12.1 dB,1991,1,2.1,\r\n")) << CsvRow(r);
  r.quality = {};
  EXPECT_TRUE(CsvRow(r).ends_with("snr 12.1 dB,,,,\r\n")) << CsvRow(r);
}

}  // namespace
}  // namespace history
