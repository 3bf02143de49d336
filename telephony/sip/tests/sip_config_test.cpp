// The [[sip]] tables of the device file, and who a SIP caller is.
#include <gtest/gtest.h>

#include "telephony/sip/caller_id.h"
#include "telephony/sip/sip_config.h"
#include "telephony/sip/sip_provider.h"

namespace {

using namespace telephony::sip;

// One [[sip]] table beside an empty device list, holding the values the next test checks; several
// of them (TCP, the lone PCMA, in-band digits) differ from the defaults the second test shows, so
// each check proves the file's value was taken. The password's leading text is what the later
// searches look for.
constexpr const char* kAccount = R"(
device = []

[[sip]]
aor = "sip:100@pbx.example"
name = "Desk line"
local_address = "127.0.0.1"
local_port = 5070
transport = "tcp"
registrar = "sip:pbx.example"
user = "100"
password = "s3cr3t-Pa55"
codecs = ["PCMA"]
ring_interval_ms = 4000
register_expires = 600
dtmf = "inband"
)";

TEST(SipDeviceFile, ReadsAnAccountAndNeverShowsItsPassword) {
  // The second argument names the file; the last refusal case below expects that name, with a line
  // number, in the error text.
  const auto devices = ParseSipDevices(kAccount, "devices.toml");
  ASSERT_EQ(devices.size(), 1u);
  const SipDevice& d = devices[0];
  EXPECT_EQ(d.name, "Desk line");
  EXPECT_EQ(d.localPort, 5070);
  EXPECT_EQ(d.transport, Transport::Tcp);
  // The parsed device keeps the password as written; only the texts built from it must hide it.
  EXPECT_EQ(d.password, "s3cr3t-Pa55");
  EXPECT_EQ(d.codecs, std::vector<std::string>{"PCMA"});
  EXPECT_EQ(d.ringIntervalMs, 4000);
  EXPECT_EQ(d.registerExpires, 600);
  EXPECT_EQ(d.dtmf, DtmfSending::InBand);
  // AorUser takes the user part of the address of record: "100" from the aor above.
  EXPECT_EQ(AorUser(d.aor), "100");

  // Describe must say that a password is set without showing it; the search is for the password's
  // leading word, so a partly shown password fails too.
  const std::string status = Describe(d);
  EXPECT_NE(status.find("password set"), std::string::npos);
  EXPECT_EQ(status.find("s3cr3t"), std::string::npos);
  // What applications read about the line (its capabilities) hides it too.
  SipProvider provider(devices);
  // Every device the provider lists is searched in all four of its text fields.
  for (const auto& info : provider.Devices()) {
    for (const std::string* text : {&info.name, &info.providerInfo, &info.switchInfo, &info.address})
      EXPECT_EQ(text->find("s3cr3t"), std::string::npos) << *text;
  }
}

TEST(SipDeviceFile, DefaultsAndTheSimulatedDevicesBesideIt) {
  // With only an aor, the name falls back to the aor itself, the transport to UDP, the codecs to
  // PCMU then PCMA, and digit sending to Auto.
  const auto devices = ParseSipDevices("[[sip]]\naor = \"sip:bench@127.0.0.1\"\n", "devices.toml");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "sip:bench@127.0.0.1");
  EXPECT_EQ(devices[0].transport, Transport::Udp);
  EXPECT_EQ(devices[0].codecs, (std::vector<std::string>{"PCMU", "PCMA"}));
  EXPECT_EQ(devices[0].dtmf, DtmfSending::Auto);
  // The key value "rfc4733" selects Rfc4733; the refusal cases show that "RFC2833" and a boolean
  // are rejected.
  EXPECT_EQ(ParseSipDevices("[[sip]]\naor = \"sip:a@b\"\ndtmf = \"rfc4733\"\n", "d")[0].dtmf, DtmfSending::Rfc4733);
  // A file with no [[sip]] tables yields no devices rather than an error.
  EXPECT_TRUE(ParseSipDevices("device = []\n", "devices.toml").empty());
}

TEST(SipDeviceFile, RefusesWhatItDoesNotUnderstand) {
  struct Case {
    const char* text;
    const char* names;  // part of the error text
  };
  // Each text must be refused with a DeviceFileError whose message holds the fragment, mostly the
  // entry's path as sip[index].key. The cases are a missing or scheme-less aor, unsupported
  // options, rejected numbers, wildcard or named local addresses, an unknown or empty codec list,
  // a misspelt key, and broken TOML reported by file and line.
  const Case cases[] = {
      {"[[sip]]\nlocal_port = 5060\n", "sip[0].aor"},
      {"[[sip]]\naor = \"100@pbx\"\n", "sip[0].aor"},
      {"[[sip]]\naor = \"sip:a@b\"\ntransport = \"sctp\"\n", "sip[0].transport"},
      {"[[sip]]\naor = \"sip:a@b\"\nsrtp = \"yes\"\n", "sip[0].srtp"},
      {"[[sip]]\naor = \"sip:a@b\"\noutbound_proxy = \"pbx.example\"\n", "sip[0].outbound_proxy"},
      {"[[sip]]\naor = \"sip:a@b\"\nsession_expires_s = 30\n", "sip[0].session_expires_s"},
      {"[[sip]]\naor = \"sip:a@b\"\nptime_ms = 25\n", "sip[0].ptime_ms"},
      {"[[sip]]\naor = \"sip:a@b\"\ntls_verify = \"no\"\n", "sip[0].tls_verify"},
      {"[[sip]]\naor = \"sip:a@b\"\nlocal_port = 70000\n", "sip[0].local_port"},
      {"[[sip]]\naor = \"sip:a@b\"\nlocal_address = \"0.0.0.0\"\n", "sip[0].local_address"},
      {"[[sip]]\naor = \"sip:a@b\"\nlocal_address = \"::\"\n", "sip[0].local_address"},
      {"[[sip]]\naor = \"sip:a@b\"\nlocal_address = \"pbx.example\"\n", "sip[0].local_address"},
      {"[[sip]]\naor = \"sip:a@b\"\ncodecs = [\"opus\"]\n", "unknown codec"},
      {"[[sip]]\naor = \"sip:a@b\"\ncodecs = []\n", "sip[0].codecs"},
      {"[[sip]]\naor = \"sip:a@b\"\nregister_expires = 5\n", "sip[0].register_expires"},
      {"[[sip]]\naor = \"sip:a@b\"\npasword = \"x\"\n", "sip[0].pasword: unknown key"},
      {"[[sip]]\naor = \"sip:a@b\"\ndtmf = \"RFC2833\"\n", "sip[0].dtmf"},
      {"[[sip]]\naor = \"sip:a@b\"\ndtmf = true\n", "sip[0].dtmf"},
      {"sip = 3\n", "[[sip]] tables"},
      {"[[sip]\n", "devices.toml:1"},
  };
  for (const Case& c : cases) {
    try {
      ParseSipDevices(c.text, "devices.toml");
      // Reached only when parsing returned normally; an exception of another type escapes the loop
      // and fails the test by itself.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const telephony::DeviceFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.names), std::string::npos) << error.what();
    }
  }
}

TEST(SipCallerId, FromHeaderAndPrivacyMapToTheCallerIdFlags) {
  struct Case {
    const char* name;
    const char* user;
    const char* host;
    const char* privacy;
    DWORD flags;
    const char* wantName;
    const char* wantNumber;
  };
  // A caller with both a name and a number gets both flags; one part alone gets only its flag, and
  // neither gets UNAVAIL.
  const DWORD both = LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS;
  // Quoted display names are unescaped. An anonymous host, Privacy "id" or a list holding "header"
  // block the caller and clear both fields, while "none" does not. A display name of Anonymous
  // drops only the name. CR, LF, DEL and tab are stripped from both fields.
  const Case cases[] = {
      {"Alice Example", "5551234", "example.com", "", both, "Alice Example", "5551234"},
      {"\"Alice \\\"Al\\\" Example\"", "5551234", "h", "", both, "Alice \"Al\" Example", "5551234"},
      {"", "5551234", "h", "", LINECALLPARTYID_ADDRESS, "", "5551234"},
      {"Alice", "", "h", "", LINECALLPARTYID_NAME, "Alice", ""},
      {"", "", "h", "", LINECALLPARTYID_UNAVAIL, "", ""},
      {"Anonymous", "anonymous", "anonymous.invalid", "", LINECALLPARTYID_BLOCKED, "", ""},
      {"Alice", "5551234", "anonymous.invalid", "", LINECALLPARTYID_BLOCKED, "", ""},
      {"Alice", "5551234", "h", "id", LINECALLPARTYID_BLOCKED, "", ""},
      {"Alice", "5551234", "h", "header; user", LINECALLPARTYID_BLOCKED, "", ""},
      {"Alice", "5551234", "h", "none", both, "Alice", "5551234"},
      {"Anonymous", "5551234", "h", "", LINECALLPARTYID_ADDRESS, "", "5551234"},
      {"Bad\r\nX-Injected: 1\x7f", "555\t1", "h", "", both, "BadX-Injected: 1", "5551"},
  };
  for (const Case& c : cases) {
    const telephony::PartyId id = CallerFromSip(c.name, c.user, c.host, c.privacy);
    EXPECT_EQ(id.flags, c.flags) << c.name << " / " << c.user;
    EXPECT_EQ(id.name, c.wantName);
    EXPECT_EQ(id.number, c.wantNumber);
  }
  // A hostile length is cut, not refused.
  const std::string huge(100000, 'A');
  // The over-long name and number are cut to kMaxPartyText rather than refused; only the name's
  // length is checked here.
  EXPECT_EQ(CallerFromSip(huge, huge, "h", "").name.size(), kMaxPartyText);
}

}  // namespace
