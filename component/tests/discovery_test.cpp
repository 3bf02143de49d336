/*
 * Exercises device discovery against the simulated telephony service. FillTAPILine lists device
 * names, GetTAPIDevice lets an operator pick one in the device list dialog, GetLineName reads a
 * name out of a LINEDEVCAPS record, and GetDeviceCapabilities and GetAddressCapabilities negotiate
 * a version and fetch the records. Each test installs a fresh simulated service with a manual
 * clock and no control socket, and TearDown resets it. Dialogs are answered by callbacks queued on
 * the scripted UI, which also records message boxes. Registration snapshots check that discovery
 * leaves no registration open.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "component/mkFormTAPIDevList.h"
#include "component/mkTAPI.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/service_control.h"
#include "telephony/sim/sim_control.h"

using telephony::sim::Control;

namespace {

// Every device offers automated voice, which AutomatedVoiceAllowed reports once capabilities are
// fetched.
telephony::sim::DeviceConfig Device(const std::string& name) {
  telephony::sim::DeviceConfig d;
  d.info.name = name;
  d.info.mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_AUTOMATEDVOICE;
  return d;
}

class Discovery : public ::testing::Test {
 protected:
  // Each call replaces the service installed before, so a test can switch device sets or versions
  // midway.
  void Install(std::vector<telephony::sim::DeviceConfig> devices, DWORD serviceVersion = TAPI_VERSION2_2) {
    telephony::sim::Config config;
    config.manualClock = true;
    config.controlSocket = false;
    config.serviceVersion = serviceVersion;
    config.devices = std::move(devices);
    Control::Install(config);
  }
  void ThreeDevices() { Install({Device("Alpha"), Device("Bravo"), Device("Charlie")}); }
  void TearDown() override { Control::Reset(); }

  // The operator picks entry `index` and presses Ok.
  static std::function<void(TCustomForm&)> Pick(int index) {
    // Sets the selection directly and clicks Ok; an index of -1 means nothing is selected.
    return [index](TCustomForm& form) {
      auto& dialog = dynamic_cast<TfrmTAPIDevList&>(form);
      dialog.lbTAPIDevList->ItemIndex = index;
      dialog.ClickButton(*dialog.bbtnOk);
    };
  }

  TScriptedUIScope ui;
  // One component serves the whole test, so state one query leaves behind is visible to the next.
  TmkTAPI tapi{nullptr};
};

}  // namespace

TEST_F(Discovery, EntryIIsDeviceI) {
  ThreeDevices();
  TStringList lines;
  lines.Add("stale");
  // The stale entry is cleared first, and a successful listing returns -1 with one line per
  // device, in device order.
  EXPECT_EQ(tapi.FillTAPILine(&lines, 3), -1);
  ASSERT_EQ(lines.Count(), 3);
  EXPECT_EQ(lines[0], "Alpha");
  EXPECT_EQ(lines[1], "Bravo");
  EXPECT_EQ(lines[2], "Charlie");

  ui->QueueDialog(Pick(1));
  // The returned index is the device id, because entry i is device i.
  EXPECT_EQ(tapi.GetTAPIDevice(3), 1);
  EXPECT_TRUE(telephony::Snapshot().registrations.empty()) << "discovery registrations never outlive the call";
}

TEST_F(Discovery, LineNames) {
  struct Case {
    const char* what;
    std::string name;
    bool terminator;
    DWORD format;
    bool hasName;
    const char* shown;
  };
  // Without a terminator the name loses its last byte, so Modem shows as Mode and a one-byte X as
  // empty. A leading zero byte counts as an empty name, and a non-ASCII format or no name counts
  // as unnamed.
  const Case cases[] = {
      {"five letters with terminator", "Modem", true, STRINGFORMAT_ASCII, true, "Modem"},
      {"five letters without terminator", "Modem", false, STRINGFORMAT_ASCII, true, "Mode"},
      {"size one, not zero", "X", false, STRINGFORMAT_ASCII, true, ""},
      {"first byte zero", std::string("\0abc", 4), false, STRINGFORMAT_ASCII, true, "Line Name is Empty"},
      {"not ASCII", "Wide", true, STRINGFORMAT_UNICODE, true, "Line Unnamed"},
      {"no name", "", true, STRINGFORMAT_ASCII, false, "Line Unnamed"},
  };
  std::vector<telephony::sim::DeviceConfig> devices;
  for (const Case& c : cases) {
    auto d = Device(c.name);
    d.info.nameTerminator = c.terminator;
    d.info.stringFormat = c.format;
    d.info.hasName = c.hasName;
    devices.push_back(d);
  }
  Install(devices);
  TStringList lines;
  tapi.FillTAPILine(&lines, static_cast<int>(std::size(cases)));
  ASSERT_EQ(lines.Count(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < lines.Count(); ++i) EXPECT_EQ(lines[i], cases[i].shown) << cases[i].what;
  // A null record has its own text.
  EXPECT_EQ(tapi.GetLineName(nullptr), "Line Unavailable");
}

TEST_F(Discovery, ANameThatRunsPastItsRecordIsReadOnlyAsFarAsTheRecordGoes) {
  struct Case {
    DWORD offset, size;
    const char* shown;
  };
  // Runaway fills the last seven bytes of a 256-byte record. The name is read only up to the
  // record's end, so an oversized size still shows it, while an offset at or beyond the end gives
  // no name.
  const Case cases[] = {
      {249, 0xFFFFFFFF, "Runaway"},  // claims four gigabytes
      {249, 12, "Runaway"},          // ends past the record
      {256, 4, "Line Unnamed"},      // starts at the record's end
      {0xFFFFFFF0, 8, "Line Unnamed"},
  };
  for (const Case& c : cases) {
    alignas(LINEDEVCAPS) char block[256] = {};
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(block);
    caps->dwTotalSize = sizeof block;
    caps->dwStringFormat = STRINGFORMAT_ASCII;
    caps->dwLineNameOffset = c.offset;
    caps->dwLineNameSize = c.size;
    std::memcpy(block + 249, "Runaway", 7);  // up to the last byte, no terminator
    EXPECT_EQ(tapi.GetLineName(caps), c.shown) << c.offset << " " << c.size;
  }
}

TEST_F(Discovery, ListingFailuresNameWhatWentWrong) {
  // The service reports version 1.4, below the 2.0 the listing requires; the message shows it as
  // major.minor and in decimal.
  Install({Device("Alpha")}, 0x00010004);
  TStringList lines;
  try {
    tapi.FillTAPILine(&lines, 1);
    FAIL() << "an old service must be refused";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message,
              "Invalid TAPI version, your modem MUST support TAPI version 2.0 or higher to use TAPI. Your current "
              "TAPI version is: 1.4 (65540)");
  }

  Install({Device("Alpha")}, 0x00020001);
  try {
    // Device 0 is listed, then device 1 fails with LINEERR_BADDEVICEID, and the message names the
    // index and the service's count.
    tapi.FillTAPILine(&lines, 2);  // more than the service has
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message,
              "Error: lineNegotiateAPIVersion failed for device#: 1 TapiDeviceCount: 1 TAPI Version detected: 2.1 "
              "msg: LINEERR_BADDEVICEID");
  }
  EXPECT_EQ(lines.Count(), 1) << "entries listed before the failure stay";

  // The list is emptied before the no-device abort, so the entry left from the previous listing
  // goes too.
  Install({});
  try {
    tapi.FillTAPILine(&lines, 0);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message, "No TAPI devices detected");
  }
  EXPECT_EQ(lines.Count(), 0);
}

TEST_F(Discovery, DialogCancelEmptyListAndTheNotice) {
  ThreeDevices();
  // Cancel gives -1.
  ui->QueueDialog([](TCustomForm& form) { form.ClickButton(*dynamic_cast<TfrmTAPIDevList&>(form).bbtnCancel); });
  EXPECT_EQ(tapi.GetTAPIDevice(3), -1);

  ui->QueueDialog(Pick(-1));  // Ok with an empty list closes
  EXPECT_EQ(tapi.GetTAPIDevice(0), -1);

  ui->ClearBoxes();
  ui->QueueDialog(Pick(-1));  // Ok with nothing selected is refused...
  ui->QueueDialog(Pick(2));   // ...and the dialog stays for another try
  EXPECT_EQ(tapi.GetTAPIDevice(3), 2);
  const auto boxes = ui->Boxes();
  ASSERT_EQ(boxes.size(), 2u);  // the dialog and the notice
  EXPECT_EQ(boxes[1].text, "You must select at least ONE TAPI Device!");
  EXPECT_EQ(boxes[1].caption, "Notice");
  EXPECT_TRUE(boxes[1].flags & MB_TASKMODAL);

  ui->QueueDialog([](TCustomForm& form) {
    auto& dialog = dynamic_cast<TfrmTAPIDevList&>(form);
    dialog.lbTAPIDevList->ItemIndex = 0;
    // Raise fires the list's double-click handler directly, with the list as its sender.
    Raise(dialog.lbTAPIDevList->OnDblClick, dialog.lbTAPIDevList);
  });
  EXPECT_EQ(tapi.GetTAPIDevice(3), 0) << "a double-click accepts like Ok";
}

TEST_F(Discovery, DeviceCapabilitiesWithAndWithoutTheDialog) {
  ThreeDevices();
  // With prompting on, the index chosen in the dialog is written back through the id reference.
  unsigned long id = 0xFFFFFFFF;
  ui->QueueDialog(Pick(1));
  LINEDEVCAPS* caps = tapi.GetDeviceCapabilities(id, true);
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(id, 1ul);
  // The returned record is the one the component keeps, also reachable through LineDevCaps.
  EXPECT_EQ(caps, tapi.LineDevCaps());
  EXPECT_EQ(tapi.GetLineName(caps), "Bravo");
  EXPECT_TRUE(tapi.AutomatedVoiceAllowed());

  id = 7;
  ui->QueueDialog(nullptr);  // cancelled
  EXPECT_EQ(tapi.GetDeviceCapabilities(id, true), nullptr);
  EXPECT_EQ(id, 7ul) << "a cancelled choice leaves the id alone";

  Install({Device("Only")});
  // Clearing the boxes first lets BoxCount show that no dialog opened.
  ui->ClearBoxes();
  id = 5;
  ASSERT_NE(tapi.GetDeviceCapabilities(id, true), nullptr);
  EXPECT_EQ(id, 0ul) << "one device: no dialog, device 0";
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(Discovery, FailuresComeOutWithTheOperationsPrefixAndNoDevice) {
  ThreeDevices();
  unsigned long id = 0xFFFFFFFF;
  // Without the dialog the id is used as given, so 0xFFFFFFFF is negotiated as device -1. The
  // failure comes out as a general Exception with the Internal Error prefix, not as an EAbort.
  try {
    tapi.GetDeviceCapabilities(id, false);
    FAIL();
  } catch (const EAbort&) {
    FAIL() << "an EAbort never leaves the capability query";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message,
              "Internal Error in [TmkTAPI::GetDeviceCapabilities] msg: Error: lineNegotiateAPIVersion failed for "
              "device#: -1 Prompt: 0 TapiDeviceCount: 3 TAPI Version detected: 2.2 msg: LINEERR_BADDEVICEID");
  }
  EXPECT_EQ(id, 0xFFFFFFFFul);

  // Address capabilities go through the device query first, so the same prefix appears. A failure
  // sets the id to 0xFFFFFFFF, while a cancelled dialog leaves it alone.
  id = 9;
  try {
    tapi.GetAddressCapabilities(id, false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message.rfind("Internal Error in [TmkTAPI::GetDeviceCapabilities] msg: ", 0), 0u) << e.Message;
  }
  EXPECT_EQ(id, 0xFFFFFFFFul);
}

TEST_F(Discovery, AListingFailureInsideTheQueryKeepsBothTexts) {
  auto old = Device("Old");
  old.info.apiLow = 0x00010000;
  old.info.apiHigh = 0x00010002;  // below what the listing accepts
  // With prompting on, the query first lists the devices for the dialog. The old device fails
  // negotiation there, and the listing's text is nested after the query's prefix.
  Install({Device("Alpha"), old});
  unsigned long id = 4;
  try {
    tapi.GetDeviceCapabilities(id, true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message.rfind("Internal Error in [TmkTAPI::GetDeviceCapabilities] msg: Error: "
                              "lineNegotiateAPIVersion failed for device#: 1 TapiDeviceCount: 2 ",
                              0),
              0u)
        << e.Message;
    EXPECT_NE(e.Message.find("msg: LINEERR_INCOMPATIBLEAPIVERSION"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(id, 0xFFFFFFFFul);
  EXPECT_TRUE(telephony::Snapshot().registrations.empty()) << "both registrations were ended";
}

TEST_F(Discovery, RecordsTooSmallAreFetchedAgainLarger) {
  auto big = Device("Big");
  // The extras make the provider's records larger than one fetch provides. A total equal to
  // dwNeededSize shows the component fetched again with the size the provider asked for.
  big.info.devCapsExtra = 2000;
  big.info.addressCapsExtra = 6000;
  Install({big});
  unsigned long id = 0;
  LINEDEVCAPS* caps = tapi.GetDeviceCapabilities(id, false);
  ASSERT_NE(caps, nullptr);
  EXPECT_GT(caps->dwTotalSize, 780u);
  EXPECT_EQ(caps->dwTotalSize, caps->dwNeededSize);
  EXPECT_EQ(tapi.GetLineName(caps), "Big");
  LINEADDRESSCAPS* address = tapi.GetAddressCapabilities(id, false);
  ASSERT_NE(address, nullptr);
  EXPECT_GT(address->dwTotalSize, 4324u);
  EXPECT_EQ(address->dwTotalSize, address->dwNeededSize);
  EXPECT_EQ(address, tapi.LineAddressCaps());
}

TEST_F(Discovery, NegotiationOperationsWithoutARegistrationGiveZero) {
  ThreeDevices();
  // Without a registration the negotiation fails with LINEERR_INVALAPPHANDLE, which TapiCheck
  // records, and the version returned is 0.
  EXPECT_EQ(tapi.I_lineNegotiateAPIVersion(0), 0u);
  EXPECT_EQ(tapi.LastTapiCheckText(), "TAPI Line: LINEERR_INVALAPPHANDLE");
  EXPECT_EQ(tapi.I_lineNegotiateLegacyAPIVersion(0), 0u);
}

namespace {

// A heap that refuses to grow a record.
class NoGrowth : public TmkTAPI {
 public:
  NoGrowth() : TmkTAPI(nullptr) {}

 protected:
  // Returning null refuses every resize, so a record that needs a larger second fetch cannot get
  // one.
  void* ResizeRecordBlock(void*, std::size_t) override { return nullptr; }
};

}  // namespace

// A record that cannot grow, or a provider asking for an absurd size, ends
// the query with its reason; the record is released once (a second release
// aborts the process, or shows under AddressSanitizer).
TEST_F(Discovery, ARecordThatCannotGrowIsRefusedWithItsReason) {
  struct Case {
    DWORD extra;
    bool heapRefuses;
    const char* reason;
  };
  // The first case has the heap refuse an ordinary resize. The second lets the heap grow but asks
  // for more than two mebibytes extra, which the component refuses with a message ending in "bytes
  // allowed".
  const Case cases[] = {
      {2000, true, "Out of memory growing a "},
      {2u << 20, false, " bytes allowed"},
  };
  for (const Case& c : cases) {
    auto big = Device("Big");
    big.info.devCapsExtra = c.extra;
    big.info.addressCapsExtra = c.extra + 6000;
    Install({big});
    NoGrowth refusing;
    // Only the refusing case needs the subclass; the size-limit case uses the fixture's ordinary
    // component.
    TmkTAPI& query = c.heapRefuses ? static_cast<TmkTAPI&>(refusing) : tapi;
    // Address 0 queries device capabilities and address 1 address capabilities. Each must fail
    // inside the fetch step it names and set the id to 0xFFFFFFFF.
    for (int address = 0; address < 2; ++address) {
      SCOPED_TRACE(testing::Message() << "extra " << c.extra << " address " << address);
      unsigned long id = 0;
      try {
        if (address)
          query.GetAddressCapabilities(id, false);
        else
          query.GetDeviceCapabilities(id, false);
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        const std::string text = e.Message.c_str();
        EXPECT_NE(
            text.find(address ? "[TmkTAPI::Get_The_LineAddressCaps] msg: " : "[TmkTAPI::Get_The_LineDevCaps] msg: "),
            std::string::npos)
            << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      }
      EXPECT_EQ(id, 0xFFFFFFFFul);
    }
    // Neither record pointer is kept after the failure, so nothing points at the released block.
    EXPECT_EQ(query.LineDevCaps(), nullptr);
    EXPECT_EQ(query.LineAddressCaps(), nullptr);
  }
}
