// Who a call is from when the network asserts it: the identity headers as
// an INVITE carries them, read into the line's caller ID.
#include "telephony/sip/identity.h"

#include <gtest/gtest.h>

#include "telephony/sip/caller_id.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

using telephony::PartyId;
using telephony::sip::AssertedCaller;
using telephony::sip::IdentityHeaders;

// Each case gives its headers in order: the asserted-identity lines, the RPID lines, then the
// Privacy value. The first sip, sips or tel URI wins, and an asserted identity outranks RPID.
// Privacy id or header, or an anonymous URI, gives BLOCKED with empty text. An RPID marked
// screen=no is refused, while one without a screen parameter is still accepted.
TEST(AssertedCaller, ReadsTheFirstUsableIdentityAndHonoursPrivacy) {
  // kBoth is the flag pair for a caller with both a name and a number.
  constexpr DWORD kBoth = LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS;
  struct Case {
    const char* what;
    IdentityHeaders headers;
    bool asserted;
    DWORD flags;
    std::string name;
    std::string number;
  };
  const Case cases[] = {
      {"quoted name",
       {{"\"Alice Smith\" <sip:+15551230001@pbx.example;user=phone>"}, {}, ""},
       true,
       kBoth,
       "Alice Smith",
       "+15551230001"},
      {"tel URI",
       {{"<tel:+15551230002;phone-context=example>"}, {}, ""},
       true,
       LINECALLPARTYID_ADDRESS,
       "",
       "+15551230002"},
      {"bare address", {{"sip:1002@pbx.example"}, {}, ""}, true, LINECALLPARTYID_ADDRESS, "", "1002"},
      {"first sip or tel wins",
       {{"<mailto:a@b.example>, Bob <sip:1003@pbx.example>, <tel:+1999>"}, {}, ""},
       true,
       kBoth,
       "Bob",
       "1003"},
      {"comma in the name", {{"\"Smith, Jo\" <sip:1004@pbx.example>"}, {}, ""}, true, kBoth, "Smith, Jo", "1004"},
      {"a second header line",
       {{"<http://x.example>", "<sips:1005@pbx.example>"}, {}, ""},
       true,
       LINECALLPARTYID_ADDRESS,
       "",
       "1005"},
      {"asserted over RPID",
       {{"<sip:1006@pbx.example>"}, {"\"R\" <sip:2000@pbx.example>;screen=yes"}, ""},
       true,
       LINECALLPARTYID_ADDRESS,
       "",
       "1006"},
      {"Privacy id", {{"\"Alice\" <sip:1007@pbx.example>"}, {}, "id"}, true, LINECALLPARTYID_BLOCKED, "", ""},
      {"Privacy header; critical",
       {{"<sip:1008@pbx.example>"}, {}, "header;critical"},
       true,
       LINECALLPARTYID_BLOCKED,
       "",
       ""},
      {"anonymous",
       {{"\"Anonymous\" <sip:anonymous@anonymous.invalid>"}, {}, ""},
       true,
       LINECALLPARTYID_BLOCKED,
       "",
       ""},
      {"RPID",
       {{}, {"\"Carol\" <sip:3001@gw.example>;party=calling;screen=yes;privacy=off"}, ""},
       true,
       kBoth,
       "Carol",
       "3001"},
      {"RPID privacy=full",
       {{}, {"\"Carol\" <sip:3002@gw.example>;privacy=full"}, ""},
       true,
       LINECALLPARTYID_BLOCKED,
       "",
       ""},
      {"RPID privacy=name",
       {{}, {"\"Carol\" <sip:3003@gw.example>;privacy=\"name\""}, ""},
       true,
       LINECALLPARTYID_ADDRESS,
       "",
       "3003"},
      {"RPID privacy=uri",
       {{}, {"\"Carol\" <sip:3004@gw.example>;Privacy=URI"}, ""},
       true,
       LINECALLPARTYID_NAME,
       "Carol",
       ""},
      {"RPID not screened", {{}, {"\"Mallory\" <sip:3005@gw.example>;screen=no"}, ""}, false, 0, "", ""},
      {"no usable URI", {{"<http://x.example>", "garbage <"}, {}, ""}, false, 0, "", ""},
      {"no headers", {}, false, 0, "", ""},
      {"control characters",
       {{"\"Eve\x1b[2J\" <sip:10\x07"
         "09@pbx.example>"},
        {},
        ""},
       true,
       kBoth,
       "Eve[2J",
       "1009"},
  };
  // SCOPED_TRACE labels any failure with the case's name. ASSERT_EQ stops the test at a wrong
  // presence, and continue skips the field checks when nothing was asserted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = AssertedCaller(c.headers);
    ASSERT_EQ(id.has_value(), c.asserted);
    if (!id) continue;
    EXPECT_EQ(id->flags, c.flags);
    EXPECT_EQ(id->name, c.name);
    EXPECT_EQ(id->number, c.number);
  }
}

// Inputs far beyond the limits must neither be read whole nor come out whole.
TEST(AssertedCaller, HostileValuesAreBounded) {
  IdentityHeaders h;
  h.assertedIdentity = {"\"" + std::string(5000, 'N') + "\" <sip:" + std::string(5000, '7') + "@x>"};
  // Only the first kilobyte is read: the name's quote never closes there,
  // so no address is found at all.
  EXPECT_FALSE(AssertedCaller(h));
  // Three hundred characters of each fit within the first kilobyte, so an identity is found. Both
  // the name and the number are then cut to kMaxPartyText.
  h.assertedIdentity = {"\"" + std::string(300, 'N') + "\" <sip:" + std::string(300, '7') + "@x>"};
  const auto cut = AssertedCaller(h);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->name.size(), telephony::sip::kMaxPartyText);
  EXPECT_EQ(cut->number.size(), telephony::sip::kMaxPartyText);
}

// The same INVITE to a line that trusts the network's identity headers and
// to one that does not: only the first shows the asserted caller.
class SipAssertedCaller : public siptest::SipCall, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter sets trustIdentity, so the suite runs once with a trusting line and once with a
  // line that does not trust the headers.
  void Configure(siptest::SipDevice& device) override { device.trustIdentity = GetParam(); }
};

// The scenario's INVITE carries an asserted identity and other caller data. A trusting line shows
// "Alice Asserted" and +15557654321; the other line shows "Mallory" and 6660000.
TEST_P(SipAssertedCaller, CallerIdComesFromTheAssertedIdentityOnlyWhenTrusted) {
  siptest::Sipp sipp("uac_asserted.xml", port_);
  ASSERT_TRUE(WaitState(LINECALLSTATE_OFFERING)) << sipp.Output();
  // The call handle is the hDevice of the last message seen when the call reached OFFERING.
  const auto call = static_cast<HCALL>(seen_.back().hDevice);
  // Reading waits for a LINE_CALLINFO with the caller-ID bit, so the caller ID is read only after
  // the line has set it.
  ASSERT_TRUE(WaitFor([](const LINEMESSAGE& m) {
    return m.dwMessageID == LINE_CALLINFO && (m.dwParam1 & LINECALLINFOSTATE_CALLERID);
  }));
  // dwTotalSize tells lineGetCallInfo how much room there is. The name and number offsets count
  // from the start of the block and point at NUL-terminated text.
  std::vector<BYTE> block(2048);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = static_cast<DWORD>(block.size());
  ASSERT_EQ(lineGetCallInfo(call, info), 0);
  EXPECT_EQ(info->dwCallerIDFlags, static_cast<DWORD>(LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS));
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDNameOffset),
               GetParam() ? "Alice Asserted" : "Mallory");
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDOffset),
               GetParam() ? "+15557654321" : "6660000");
  // The test waits for IDLE before Finish so the scenario has run to its end, and only then frees
  // the handle.
  ASSERT_TRUE(WaitState(LINECALLSTATE_IDLE)) << sipp.Output();
  EXPECT_EQ(sipp.Finish(), 0) << sipp.Output();
  EXPECT_EQ(lineDeallocateCall(call), 0);
}

// Bool yields two instances, with trust true and with trust false.
INSTANTIATE_TEST_SUITE_P(Trust, SipAssertedCaller, ::testing::Bool());

}  // namespace
