// A provider whose calls and heard digits and tones a test drives by hand,
// with one device that hears, tells apart and sends everything and one that
// does none of it; an owner and a monitor registration on both.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "telephony/service_control.h"
#include "telephony/tests/sim_fixture.h"

namespace teltest {

constexpr DWORD kHears = 0;
constexpr DWORD kDeaf = 1;
constexpr DWORD kToneEntries = 4;

class DigitProvider : public telephony::LineProvider {
 public:
  DWORD ServiceVersion() const override { return TAPI_VERSION2_2; }
  std::vector<telephony::LineDeviceInfo> Devices() const override {
    telephony::LineDeviceInfo hears;
    hears.name = "Hears";
    hears.generateDigitModes = LINEDIGITMODE_DTMF;
    hears.monitorDigitModes = LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND;
    hears.monitorToneMaxEntries = kToneEntries;
    hears.monitorMediaModes = LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM;
    telephony::LineDeviceInfo deaf;
    deaf.name = "Deaf";
    return {hears, deaf};
  }
  void Start(telephony::LineEvents& e) override { events = &e; }
  void Stop() override { events = nullptr; }
  LONG Open(DWORD, DWORD, DWORD) override { return 0; }
  LONG MakeCall(DWORD, telephony::CallKey, DWORD, const telephony::OutgoingCall&) override {
    return LINEERR_OPERATIONUNAVAIL;
  }
  LONG Answer(telephony::CallKey, DWORD) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG Drop(telephony::CallKey, DWORD) override { return 0; }
  LONG GenerateTone(telephony::CallKey, DWORD, DWORD) override { return 0; }
  LONG GenerateDigits(telephony::CallKey, const std::string& digits, DWORD durationMs) override {
    std::lock_guard lock(mu);
    sent.emplace_back(digits, durationMs);
    return 0;
  }
  LONG CheckGetID(DWORD, const std::string&) override { return 0; }
  LONG RequestMakeCall(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return 0;
  }

  telephony::LineEvents* events = nullptr;
  std::mutex mu;
  std::vector<std::pair<std::string, DWORD>> sent;  // what GenerateDigits took
};

// Both privileges' view of one call.
struct DigitCall {
  telephony::CallKey key = 0;
  HCALL owner = 0;
  HCALL monitor = 0;
};

class DigitLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<DigitProvider>();
    provider = owned.get();
    telephony::InstallProvider(std::move(owned));
    owner = Initialize("owner");
    monitor = Initialize("monitor");
    for (DWORD device : {kHears, kDeaf}) {
      Open(owner, device, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
      Open(monitor, device, LINECALLPRIVILEGE_MONITOR, 0);
    }
  }
  void TearDown() override { telephony::ResetService(); }

  // An incoming call on the device, brought to the state (connected unless
  // said otherwise), with both handles; their messages so far are drained.
  DigitCall Call(DWORD device, DWORD state = LINECALLSTATE_CONNECTED) {
    DigitCall c;
    c.key = provider->events->NewCallKey();
    provider->events->CallArrived(c.key, device, telephony::CallDetails{});
    provider->events->CallState(c.key, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
    if (state != LINECALLSTATE_OFFERING) provider->events->CallState(c.key, state, 0);
    c.owner = FirstCallState(owner);
    c.monitor = FirstCallState(monitor);
    return c;
  }
  void Digit(const DigitCall& c, char digit, bool ended,
             telephony::DigitSource source = telephony::DigitSource::InBand) {
    provider->events->CallDigit(c.key, digit, ended, source);
  }
  // Each digit's start and end in turn.
  void Press(const DigitCall& c, const std::string& digits) {
    for (char d : digits) {
      Digit(c, d, false);
      Digit(c, d, true);
    }
  }

  DigitProvider* provider = nullptr;
  App owner;
  App monitor;

 private:
  static HCALL FirstCallState(const App& a) {
    for (const LINEMESSAGE& m : Drain(a))
      if (m.dwMessageID == LINE_CALLSTATE) return static_cast<HCALL>(m.hDevice);
    ADD_FAILURE() << "no call state";
    return 0;
  }
};

// The queued messages of one kind, the others dropped.
inline std::vector<LINEMESSAGE> Taken(const App& a, DWORD messageId) {
  std::vector<LINEMESSAGE> kept;
  for (const LINEMESSAGE& m : Drain(a))
    if (m.dwMessageID == messageId) kept.push_back(m);
  return kept;
}

}  // namespace teltest
