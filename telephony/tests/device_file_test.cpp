// The device file: what it can describe, and how a broken one is reported
// while the service falls back to the embedded default.
#include <cstdio>
#include <fstream>

#include "platform/testing/test_home.h"
#include "telephony/device_file.h"
#include "telephony/sim/config.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;
using telephony::sim::DefaultConfig;
using telephony::sim::ParseConfig;

namespace {

const char kDeviceHeader[] = "[[device]]\nmedia_modes = [\"interactivevoice\"]\n";

// The embedded default holds two devices, and the broken-file test below counts on that two when
// it checks that the service fell back to it.
TEST(DeviceFile, EmbeddedDefaultHasTheVoiceModemAndTheLegacyModem) {
  const auto config = DefaultConfig();
  ASSERT_EQ(config.devices.size(), 2u);
  EXPECT_EQ(config.devices[0].info.mediaModes,
            LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE | LINEMEDIAMODE_DATAMODEM);
  ASSERT_EQ(config.devices[1].openRefusals.size(), 1u);
  EXPECT_EQ(config.devices[1].openRefusals[0].code, LINEERR_INVALMEDIAMODE);
  // The simulated lines send DTMF and tell digits, tones and fax or modem
  // answers apart unless a file takes that away.
  const auto& info = config.devices[0].info;
  EXPECT_EQ(info.generateDigitModes, LINEDIGITMODE_DTMF);
  EXPECT_EQ(info.monitorDigitModes, LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND);
  EXPECT_EQ(info.monitorToneMaxEntries, 8u);
  EXPECT_EQ(info.monitorMediaModes, LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM);
  // Each of these capabilities can be switched off from a file: empty lists and a zero count clear
  // the fields, and monitor_digit_modes may keep dtmfend alone.
  const auto without = ParseConfig(std::string(kDeviceHeader) +
                                       "generate_digit_modes = []\nmonitor_digit_modes = [\"dtmfend\"]\n"
                                       "monitor_tone_max_entries = 0\nmonitor_media_modes = []\n",
                                   "devices.toml")
                           .devices[0]
                           .info;
  // OR-ing the three values gives zero only when each one of them is zero.
  EXPECT_EQ(without.generateDigitModes | without.monitorToneMaxEntries | without.monitorMediaModes, 0u);
  EXPECT_EQ(without.monitorDigitModes, LINEDIGITMODE_DTMFEND);
  // The text printed for people to start their own file is that same default.
  EXPECT_NO_THROW(ParseConfig(telephony::sim::DefaultConfigText(), "defaults"));
}

// Each row must make ParseConfig throw DeviceFileError with the row's fragment somewhere in its
// message; the line in a message counts from 1 within the row's own text.
TEST(DeviceFile, BrokenFilesNameTheFileLineAndField) {
  struct Row {
    std::string text;
    std::string expected;  // part of the error text
  };
  const std::string h = kDeviceHeader;
  // Rows that put h after a [service] mistake keep a valid device, so the service key is the only
  // fault; 0.000001 and 1e300 fall below and above the 0.001 to 1000000 range. Fragments that
  // leave out the line number check only the field path and the reason.
  const std::vector<Row> rows = {
      {"[service]\nversion = \n", "devices.toml:2:"},
      {"[service]\ntime_scal = 1.0\n" + h, "devices.toml:2: service.time_scal: unknown key"},
      {"[service]\ntime_scale = 0\n" + h, "devices.toml:2: service.time_scale: out of range (0.001 to 1000000)"},
      {"[service]\ntime_scale = 0.000001\n" + h, "devices.toml:2: service.time_scale: out of range (0.001 to"},
      {"[service]\ntime_scale = 1e300\n" + h, "devices.toml:2: service.time_scale: out of range"},
      {"[service]\nheard_seconds = 0\n" + h, "devices.toml:2: service.heard_seconds: out of range (1 to 3600)"},
      {"[service]\nversion = \"two\"\n" + h, "devices.toml:2: service.version: expected a version"},
      {"", "device: no [[device]] tables"},
      {"[[device]]\nname = \"x\"\n", "device[0].media_modes: missing"},
      {h + "media_mode = [\"datamodem\"]\n", "devices.toml:3: device[0].media_mode: unknown key"},
      {"[[device]]\nmedia_modes = [\"vioce\"]\n", "devices.toml:2: device[0].media_modes: unknown name 'vioce'"},
      {h + "api_low = \"2.2\"\napi_high = \"2.0\"\n", "devices.toml:3: device[0].api_low: higher than api_high"},
      {h + "incoming_media_mode = \"datamodem\"\n", "device[0].incoming_media_mode: not among the device's"},
      {h + "comm_port = \"COM1\"\n", "device[0].comm_port: a data port needs the datamodem media mode"},
      {h + "wave_in = -1\n", "devices.toml:3: device[0].wave_in: out of range"},
      {h + "name = 5\n", "devices.toml:3: device[0].name: expected a text in quotes"},
      {h + "[[device.open_refusal]]\nprivileges = [\"owner\"]\ncode = \"LINEERR_NOPE\"\n",
       "devices.toml:5: device[0].open_refusal[0].code: expected a LINEERR_ name"},
      {h + "[[device.outgoing]]\noutcome = \"maybe\"\n", "devices.toml:4: device[0].outgoing[0].outcome"},
      {h + "[device.timings]\nring_interval_ms = 0\n", "device[0].timings.ring_interval_ms: out of range"},
      // Digits the far end presses, and what a device says it can do with them.
      {h + "speech = [ {digits = \"12x\"} ]\n", "devices.toml:3: device[0].speech[0].digits: 'x' is not a digit"},
      {h + "speech = [ {digits = \"1\\u0007\"} ]\n", "speech[0].digits: a control character or space is not a digit"},
      {h + "speech = [ {digits = \"\"} ]\n", "speech[0].digits: no digits"},
      {h + "speech = [ {digits = \"" + std::string(65, '1') + "\"} ]\n", "speech[0].digits: more than 64 digits"},
      {h + "speech = [ {digits = \"1\", on_ms = 5} ]\n", "speech[0].on_ms: out of range (10 to 10000)"},
      {h + "speech = [ {tone = 440, ms = 5, off_ms = 5} ]\n", "speech[0].off_ms: only digits take off_ms"},
      {h + "speech = [ {digits = \"1\", level = -3} ]\n", "speech[0].level: only a tone or noise takes a level"},
      {h + "speech = [ {tone = [350, 440, 480, 620], ms = 5} ]\n", "speech[0].tone: expected one to three frequencies"},
      {h + "speech = [ {tone = [350, 0], ms = 5} ]\n", "speech[0].tone: expected frequencies of 1 to 3999 Hz"},
      {h + "generate_digit_modes = [\"pulse\"]\n", "devices.toml:3: device[0].generate_digit_modes: only dtmf"},
      {h + "monitor_media_modes = [\"tdd\"]\n", "device[0].monitor_media_modes: only g3fax and datamodem"},
      {h + "monitor_tone_max_entries = 65\n", "device[0].monitor_tone_max_entries: out of range (0 to 64)"},
      // Voice menus.
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\necho = true\n", "device[0].outgoing[0].menu.prompt: missing"},
      {h + "[[device.outgoing]]\nspeech = []\n[device.outgoing.menu]\nprompt = []\n",
       "devices.toml:5: device[0].outgoing[0].menu: a menu says its prompt: leave out the rule's speech"},
      {h + "[[device.outgoing]]\noutcome = \"busy\"\n[device.outgoing.menu]\nprompt = []\n",
       "device[0].outgoing[0].menu: only an answered call has a menu"},
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\nprompt = []\nend_digits = \"#!\"\n",
       "devices.toml:6: device[0].outgoing[0].menu.end_digits: '!' is not a digit"},
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\nprompt = []\nreplies = { \"1#\" = [] }\n",
       "devices.toml:6: device[0].outgoing[0].menu.replies.1#: holds an end digit, which no entry can"},
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\nprompt = []\nmax_digits = 1\nreplies = { \"12\" = [] }\n",
       "menu.replies.12: longer than max_digits"},
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\nprompt = []\nreplies = { \"1\" = [ {tone = 1} ] }\n",
       "devices.toml:6: device[0].outgoing[0].menu.replies.1[0].ms: missing"},
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\nprompt = []\ntimeout_ms = 10\n",
       "menu.timeout_ms: out of range (100 to"},
      {h + "[[device.outgoing]]\n[device.outgoing.menu]\nprompt = []\nrepeat = true\n",
       "devices.toml:6: device[0].outgoing[0].menu.repeat: unknown key"},
  };
  for (const Row& row : rows) {
    // Stays empty when nothing is thrown, so both checks below then fail and print the row's text.
    std::string error;
    try {
      // A full path is passed as the file name; since the messages name that whole path, fragments
      // that begin at 'devices.toml:' match its tail.
      ParseConfig(row.text, "/home/ann/devices.toml");
    } catch (const telephony::DeviceFileError& e) {
      // Only DeviceFileError is caught; any other exception leaves the loop and fails the test.
      error = e.what();
    }
    EXPECT_NE(error.find(row.expected), std::string::npos) << row.text << "\ngave: " << error;
    // rfind from position 0 is a prefix test: every message must begin with the given path and a
    // colon.
    EXPECT_EQ(error.rfind("/home/ann/devices.toml:", 0), 0u) << error;
  }
  // The ends of a range are in it: the quickest tests run a thousand times faster than life.
  for (const char* scale : {"0.001", "1000000"})
    EXPECT_NO_THROW(ParseConfig(std::string("[service]\ntime_scale = ") + scale + "\n" + h, "devices.toml")) << scale;
  // The simulated devices' reader lets the SIP tables beside them be.
  EXPECT_NO_THROW(ParseConfig(h + "[[sip]]\naor = \"sip:100@pbx.example\"\npassword = \"s3cr3t\"\n", "devices.toml"));
}

// Writes the device file where the service looks for it and restarts the
// service from it.
class DeviceFileService : public ::testing::Test {
 protected:
  TTestHome home_;  // the device file lives there, apart from other tests'
  // The temporary stream is flushed and closed at the end of its statement, so the file is
  // complete before Control::Reset restarts the service, which reads it.
  void Start(const std::string& text) {
    std::ofstream(telephony::DeviceFilePath()) << text;
    Control::Reset();
  }
  // The file goes before the reset, so the service the next test meets runs on the embedded
  // default.
  void TearDown() override {
    std::remove(telephony::DeviceFilePath().c_str());
    Control::Reset();
  }
};

TEST_F(DeviceFileService, NamesAreStoredAsTheFileSays) {
  // Five devices, one for each way a name is stored: with its terminator, without it, empty,
  // absent, and in Unicode. media_modes is written as a list, a bare name and a number, and each
  // form is accepted.
  Start(R"(
[service]
version = "2.1"
control_socket = false
[[device]]
name = "Modem"
media_modes = ["datamodem"]
[[device]]
name = "Modem"
name_terminator = false
media_modes = "datamodem"
[[device]]
name = ""
media_modes = 16
[[device]]
media_modes = ["datamodem"]
[[device]]
name = "Modém"
string_format = "unicode"
media_modes = ["datamodem"]
)");
  const App a = Initialize();
  EXPECT_EQ(a.devices, 5u);
  EXPECT_EQ(a.version, TAPI_VERSION2_1);
  // An empty ConfigError means the file was used rather than the default.
  EXPECT_EQ(Control::ConfigError(), "");
  struct Row {
    DWORD size;
    std::string bytes;
    DWORD format;
  };
  // Sizes traced: 'Modem' and its zero make 6, without the zero 5; an empty name still stores its
  // zero, 1; no name stores nothing; 'Modém' in Unicode is five two-byte characters and a two-byte
  // zero, 12.
  const Row rows[] = {{6, std::string("Modem\0", 6), STRINGFORMAT_ASCII},
                      {5, "Modem", STRINGFORMAT_ASCII},
                      {1, std::string(1, '\0'), STRINGFORMAT_ASCII},
                      {0, "", STRINGFORMAT_ASCII},
                      {12, std::string("M\0o\0d\0\xE9\0m\0\0\0", 12), STRINGFORMAT_UNICODE}};
  for (DWORD device = 0; device < 5; ++device) {
    // dwTotalSize tells lineGetDevCaps how much room the 1024-byte block leaves for the variable
    // part that the name is copied into.
    std::vector<BYTE> block(1024);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(block.data());
    caps->dwTotalSize = 1024;
    ASSERT_EQ(lineGetDevCaps(a.app, device, TAPI_VERSION2_0, 0, caps), 0);
    EXPECT_EQ(caps->dwLineNameSize, rows[device].size) << device;
    // The offset is zero exactly when no name bytes are stored.
    EXPECT_EQ(caps->dwLineNameOffset != 0, rows[device].size != 0) << device;
    // The name is read at its offset from the start of the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + caps->dwLineNameOffset, caps->dwLineNameSize),
              rows[device].bytes)
        << device;
    EXPECT_EQ(caps->dwStringFormat, rows[device].format);
  }
}

TEST_F(DeviceFileService, AServiceWithoutLinesAndAnOldVersion) {
  // 'device = []' asks for no lines at all, unlike an empty file, which is refused for having no
  // [[device]] tables; the version may also be written as a number.
  Start("device = []\n[service]\nversion = 0x00010004\ncontrol_socket = false\n");
  const App a = Initialize();
  EXPECT_EQ(a.devices, 0u);
  EXPECT_EQ(a.version, TAPI_VERSION1_4);
  HLINE line = 0;
  // With no devices, device ID 0 does not exist.
  EXPECT_EQ(lineOpen(a.app, 0, &line, TAPI_VERSION1_4, 0, 0, 2, 4, nullptr), LINEERR_BADDEVICEID);
}

// Each broken file, even one whose only fault is a [[sip]] key, leaves the service on the embedded
// default, whose two devices are counted here; the reason is kept in ConfigError and the status
// marks the file as not used.
TEST_F(DeviceFileService, ABrokenFileStartsTheDefaultAndSaysWhy) {
  struct Row {
    const char* text;
    const char* error;
  };
  // A SIP account the file gets wrong spoils it as much as a device does.
  const Row rows[] = {
      {"[[device]]\nname = \"Mine\"\nmedia_modes = [\"voice\"]\n",
       "devices.toml:3: device[0].media_modes: unknown name 'voice'"},
      {"[[device]]\nname = \"Mine\"\nmedia_modes = [\"interactivevoice\"]\n"
       "[[sip]]\naor = \"sip:bench@127.0.0.1\"\npasword = \"x\"\n",
       "devices.toml:6: sip[0].pasword: unknown key"},
  };
  for (const Row& row : rows) {
    Start(row.text);
    const App a = Initialize();
    EXPECT_EQ(a.devices, 2u) << row.text;
    const std::string error = Control::ConfigError();
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    EXPECT_NE(Control::Status().find("device file not used: "), std::string::npos);
  }
}

TEST_F(DeviceFileService, ScriptedIncomingCallsRingOnTheirOwn) {
  // manual_clock lets Elapse move time by hand: the call is due 1000 ms in, and its caller ID 100
  // ms after that.
  Start(R"(
[service]
manual_clock = true
control_socket = false
[[device]]
name = "Scripted"
media_modes = ["interactivevoice"]
[device.timings]
caller_id_ms = 100
[[device.incoming]]
after_ms = 1000
name = "Script"
number = "5550555"
flags = ["outofarea"]
rings = 1
)");
  const App a = Initialize();
  Open(a, 0, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  // At 999 ms the call is not yet due, so nothing is queued.
  Elapse(999);
  EXPECT_TRUE(Drain(a).empty());
  // 999 + 101 = 1100 ms, which reaches both the arrival at 1000 and the caller ID at 1100; the
  // third message is the caller ID change, and the second carries the call handle in hDevice.
  Elapse(101);
  const auto messages = Drain(a);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2].dwParam1, LINECALLINFOSTATE_CALLERID);
  std::vector<BYTE> block(1024);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = 1024;
  ASSERT_EQ(lineGetCallInfo(messages[1].hDevice, info), 0);
  // Giving a name and a number adds the NAME and ADDRESS flags to the file's outofarea.
  EXPECT_EQ(info->dwCallerIDFlags, LINECALLPARTYID_OUTOFAREA | LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS);
}

}  // namespace

// '*' stands for any run of characters, the empty run included, and '?' for exactly one; without a
// star the pattern must cover the whole number, so '' matches only ''.
TEST(OutgoingRules, NumberPatterns) {
  struct Row {
    const char* pattern;
    const char* number;
    bool matches;
  };
  const Row rows[] = {
      {"*", "", true},
      {"*", "5551234", true},
      {"*0000", "5550000", true},
      {"*0000", "5550001", false},
      {"555????", "5551234", true},
      {"555????", "555123", false},
      {"5*5", "55", true},
      {"5*5", "5", false},
      {"*9*9", "1929", true},
      {"", "", true},
      {"", "1", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(telephony::sim::MatchesNumberPattern(row.pattern, row.number), row.matches)
        << row.pattern << " ~ " << row.number;
  // Many stars against a long number that almost matches: this once took
  // minutes, with every line call waiting behind it.
  const std::string number(255, '1');
  // The number holds no '2', so the pattern's last character can never match; a matcher that tried
  // every way to split 255 digits among eight stars would face an enormous count of splits before
  // answering false.
  EXPECT_FALSE(telephony::sim::MatchesNumberPattern("*1*1*1*1*1*1*1*1*2", number.c_str()));
}
