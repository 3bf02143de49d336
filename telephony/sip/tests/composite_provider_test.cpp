// Several providers behind one: device numbers move up by the devices of
// the parts before, and each call goes back to the part that reported it
// for as long as it can still take requests.
#include "telephony/composite_provider.h"

#include "telephony/sip/sip_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using telephony::CallDetails;
using telephony::CallKey;
using telephony::LineDeviceInfo;
using telephony::LineEvents;
using telephony::LineProvider;
using telephony::OutgoingCall;

// A part with a fixed number of devices that remembers what it was asked.
class Part : public LineProvider {
 public:
  // The device count is all a Part is made with; the composite numbers its devices from these
  // counts.
  explicit Part(int devices) : devices_(devices) {}
  DWORD ServiceVersion() const override { return TAPI_VERSION2_2; }
  // Only the number of entries matters here: their contents stay default-constructed, and the
  // composite's numbering depends on how many each part reports.
  std::vector<LineDeviceInfo> Devices() const override { return std::vector<LineDeviceInfo>(devices_); }
  // Keeps the sink the composite passed to Start, so the test can raise events as this part would.
  // Stop clears it again.
  void Start(LineEvents& e) override { events = &e; }
  void Stop() override { events = nullptr; }
  // Each recording method stores what reached this part, in the part's own device numbers, and
  // then returns 0 through the comma expression.
  LONG Open(DWORD device, DWORD, DWORD) override { return opened.push_back(device), 0; }
  LONG MakeCall(DWORD, CallKey, DWORD, const OutgoingCall&) override { return 0; }
  LONG Answer(CallKey call, DWORD) override { return answered.push_back(call), 0; }
  LONG Drop(CallKey, DWORD) override { return 0; }
  LONG GenerateTone(CallKey, DWORD, DWORD) override { return 0; }
  LONG Hold(CallKey, DWORD) override { return asked.push_back("hold"), 0; }
  LONG Unhold(CallKey, DWORD) override { return asked.push_back("unhold"), 0; }
  LONG BlindTransfer(CallKey, DWORD, const std::string& address) override {
    return asked.push_back("transfer " + address), 0;
  }
  LONG CheckGetID(DWORD, const std::string&) override { return 0; }
  LONG RequestMakeCall(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return 0;
  }

  // This is null before Start and after Stop. The test calls through it to play the part reporting
  // a call.
  LineEvents* events = nullptr;
  std::vector<DWORD> opened;
  std::vector<CallKey> answered;
  std::vector<std::string> asked;

 private:
  int devices_;
};

// Records the composite device number on which each arrival and line-state event reached the
// service.
class Service : public LineEvents {
 public:
  // Keys start at 1 because last begins at 0 and is incremented before it is returned.
  CallKey NewCallKey() override { return ++last; }
  void CallArrived(CallKey, DWORD device, const CallDetails&) override { arrivedOn.push_back(device); }
  void CallState(CallKey, DWORD, DWORD) override {}
  void CallInfo(CallKey, DWORD, const CallDetails&) override {}
  void CallDigit(CallKey, char, bool, telephony::DigitSource) override {}
  void CallTone(CallKey, telephony::HeardTone) override {}
  void CallMessage(CallKey, DWORD, DWORD, DWORD, DWORD) override {}
  void LineDeviceState(DWORD device, DWORD, DWORD, DWORD) override { stateOn.push_back(device); }
  void RequestDone(DWORD, LONG) override {}

  CallKey last = 0;
  std::vector<DWORD> arrivedOn;
  std::vector<DWORD> stateOn;
};

TEST(CompositeProvider, RenumbersDevicesAndRoutesCallsUntilTheyAreIdle) {
  auto first = std::make_unique<Part>(2);
  auto second = std::make_unique<Part>(1);
  // The raw pointers are taken before ownership moves into the composite. They stay valid while
  // the composite lives.
  Part* sim = first.get();
  Part* sip = second.get();
  std::vector<std::unique_ptr<LineProvider>> parts;
  parts.push_back(std::move(first));
  parts.push_back(std::move(second));
  // Composite devices 0 and 1 are the first part's. Device 2 is the second part's local device 0.
  telephony::CompositeProvider composite(std::move(parts));
  Service service;
  composite.Start(service);

  ASSERT_EQ(composite.Devices().size(), 3u);
  // Composite device 2 minus the first part's 2 devices gives local device 0 of the second part.
  EXPECT_EQ(composite.Open(2, 0, 0), 0);
  EXPECT_EQ(sip->opened, std::vector<DWORD>{0});

  // The call is raised as the second part would raise it: a key, an arrival on its local device 0,
  // then a ringing state.
  const CallKey call = sip->events->NewCallKey();
  sip->events->CallArrived(call, 0, {});
  sip->events->LineDeviceState(0, LINEDEVSTATE_RINGING, 1, 1);
  // Both events come out as device 2: the local 0 plus the 2 devices of the part before.
  EXPECT_EQ(service.arrivedOn, std::vector<DWORD>{2});
  EXPECT_EQ(service.stateOn, std::vector<DWORD>{2});
  // The answer reaches only the part that reported the call, as the empty answered list of the
  // first part confirms.
  EXPECT_EQ(composite.Answer(call, 7), 0);
  EXPECT_EQ(sip->answered, std::vector<CallKey>{call});
  EXPECT_TRUE(sim->answered.empty());
  EXPECT_EQ(composite.Hold(call, 8), 0);
  EXPECT_EQ(composite.Unhold(call, 9), 0);
  EXPECT_EQ(composite.BlindTransfer(call, 10, "1002"), 0);
  EXPECT_EQ(sip->asked, (std::vector<std::string>{"hold", "unhold", "transfer 1002"}));
  EXPECT_TRUE(sim->asked.empty());

  // A connected call stays known. Idle removes it, and after that Drop is refused with
  // LINEERR_INVALCALLHANDLE instead of reaching a part.
  sip->events->CallState(call, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
  EXPECT_EQ(composite.CallsKnown(), 1u);
  sip->events->CallState(call, LINECALLSTATE_IDLE, 0);
  EXPECT_EQ(composite.CallsKnown(), 0u);
  EXPECT_EQ(composite.Drop(call, 0), LINEERR_INVALCALLHANDLE);
  composite.Stop();
}

// Each line says what it can dial: a telephone line phone numbers, a SIP
// line SIP addresses; a device nobody has dials nothing.
TEST(CompositeProvider, EachDeviceDialsWhatItsKindOfLineCan) {
  // The SIP line's own address is IPv6, so an IPv4 host cannot be dialled from it.
  telephony::sip::SipDevice account;
  account.aor = "sip:bench@[2001:db8::9]";
  account.localAddress = "::1";
  std::vector<std::unique_ptr<LineProvider>> parts;
  // Device 0 is the test part, device 1 the single SIP account, and device 2 belongs to no part.
  parts.push_back(std::make_unique<Part>(1));
  parts.push_back(std::make_unique<telephony::sip::SipProvider>(std::vector<telephony::sip::SipDevice>{account}));
  telephony::CompositeProvider composite(std::move(parts));
  const DWORD phone = 0, sip = 1, none = 2;
  struct Case {
    DWORD device;
    const char* address;
    bool dialable;
  } cases[] = {
      {phone, "555-1234", true},
      {phone, "", true},  // dial tone
      {phone, "9,W5551234", true},
      {phone, "sip:alice@[2001:db8::9]:5080", false},
      {phone, "1002@[2001:db8::9]:5080", false},
      {sip, "sip:alice@[2001:db8::9]:5080", true},
      {sip, "1002@[2001:db8::9]:5080", true},
      {sip, "1002@127.0.0.1:5080", false},  // the line's own address is IPv6
      {sip, "5551234", true},
      {sip, "", false},  // a SIP line has no dial tone to wait at
      {sip, "1002@2001:db8::9", false},
      {none, "5551234", false},
  };
  // CanDial is asked without Start. The address is streamed into each failure message to show
  // which case failed.
  for (const Case& c : cases) EXPECT_EQ(composite.CanDial(c.device, c.address), c.dialable) << c.address;
}

}  // namespace
