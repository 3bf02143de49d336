// The line service's state, shared by the files that implement the API
// functions. One lock guards all of it; every API function takes it for its
// whole run, except lineGetMessage while it waits. The provider's reports
// and the gathering deadlines' thread take it for each report; neither holds
// a lock of its own then that an API function could be waiting for.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "telephony/line_provider.h"
#include "telephony/service/deadlines.h"
#include "telephony/tapi.h"

namespace telephony::service {

struct Registration {
  HLINEAPP handle = 0;
  HANDLE event = 0;
  std::string appName;
  std::deque<LINEMESSAGE> queue;
  std::vector<HLINE> lines;
};

struct Line {
  HLINE handle = 0;
  HLINEAPP app = 0;
  DWORD device = 0;
  DWORD version = 0;
  DWORD privileges = 0;
  DWORD mediaModes = 0;
  DWORD callbackInstance = 0;
  DWORD lineStates = 0;
  DWORD addressStates = 0;
  std::vector<HCALL> calls;
};

// The sixteen DTMF keys, which are all a line sends, hears or gathers.
constexpr bool IsDtmfDigit(char c) { return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'); }

// The timeouts a gathering may ask for, in ms (0 asks for none).
constexpr DWORD kGatherMinTimeoutMs = 10;
constexpr DWORD kGatherMaxTimeoutMs = 600000;

// A lineGatherDigits in progress on one handle.
struct Gathering {
  // 0 when none runs. Never reused, so a deadline that fires after its
  // gathering ended, or after a digit moved it on, tells itself apart.
  std::uint64_t serial = 0;
  char* buffer = nullptr;  // the caller's, written only when the gathering ends
  DWORD size = 0;
  std::string digits;
  std::string terminators;
  DWORD firstTimeoutMs = 0;
  DWORD interTimeoutMs = 0;
  Deadlines::Clock::time_point deadline = Deadlines::Clock::time_point::max();
};

struct CallHandle {
  HCALL handle = 0;
  HLINE line = 0;
  CallKey call = 0;
  DWORD privilege = 0;
  bool announced = false;  // its first LINE_CALLSTATE (carrying the privilege) is out
  // What this application watches the call for; all of it ends when the
  // call leaves the connected state.
  DWORD monitorDigitModes = 0;
  DWORD monitorMediaModes = 0;
  std::vector<LINEMONITORTONE> monitorTones;
  Gathering gathering;
};

struct Call {
  CallKey key = 0;
  DWORD device = 0;
  DWORD callId = 0;
  DWORD state = 0;  // 0 until the provider reports the first state
  DWORD mode = 0;
  DWORD statesSeen = 0;
  std::chrono::system_clock::time_point stateTime;
  bool outgoing = false;
  HLINE maker = 0;  // the line whose lineMakeCall placed it
  CallDetails details;
  DWORD callParamFlags = 0;
  DWORD countryCode = 0;
  std::string appName;
  std::string calledParty;
  std::string comment;
  std::vector<HCALL> handles;
  // Digit or tone generations the provider took and has not reported the
  // end of. The service reports their cancel itself when the call leaves
  // the connected state, so that it comes before the new state, and drops
  // the provider's late report.
  DWORD generating = 0;
  bool earlyMedia = false;  // the far end's audio came before the answer
};

// Whether a call in this state carries the far end's audio, so its digits
// and tones are heard and may be watched: once connected, or before that
// when the far end sent early media.
bool CarriesAudio(const Call& call, DWORD state);

enum class RequestKind { MakeCall, Answer, Drop, Hold, Unhold, BlindTransfer };

struct Request {
  DWORD id = 0;
  RequestKind kind = RequestKind::MakeCall;
  HLINEAPP app = 0;
  HLINE line = 0;
  CallKey call = 0;
  HCALL* storage = nullptr;  // lineMakeCall's handle storage
  HCALL handle = 0;          // lineMakeCall's handle, written at completion
};

class Service {
 public:
  static Service& Instance();

  std::mutex mu;

  // Everything below is guarded by mu.
  std::unique_ptr<LineProvider> provider;
  std::unique_ptr<LineEvents> sink;
  std::uint64_t generation = 0;  // tells a stopped provider's late reports apart
  std::vector<LineDeviceInfo> devices;
  DWORD version = 0;

  std::map<HLINEAPP, Registration> registrations;
  std::map<HLINE, Line> lines;
  std::map<HCALL, CallHandle> handles;
  std::map<CallKey, Call> calls;
  std::map<DWORD, Request> requests;

  // Starts the default provider when none runs. Call with mu held.
  void EnsureStarted();
  // Detaches the provider and forgets all state; the caller stops the
  // returned provider after releasing mu.
  struct Detached {
    std::unique_ptr<LineProvider> provider;
    std::unique_ptr<LineEvents> sink;
  };
  Detached Detach();
  void Attach(std::unique_ptr<LineProvider> next);

  DWORD NewHandle();
  DWORD NewRequestId();
  DWORD NewCallId();
  // Needs no lock: providers ask for keys while holding their own.
  static CallKey NewCallKey();

  Registration* FindRegistration(HLINEAPP app);
  Line* FindLine(HLINE line);
  CallHandle* FindHandle(HCALL call);
  Call* FindCall(CallKey key);
  bool ValidDevice(DWORD device) const { return device < devices.size(); }

  // Queues a message on a registration and signals its event.
  void Post(Registration& reg, const LINEMESSAGE& message);
  void PostToLine(const Line& line, DWORD message, DWORD param1, DWORD param2, DWORD param3);
  void PostToHandle(const CallHandle& handle, DWORD message, DWORD param1, DWORD param2, DWORD param3);

  // Gives every entitled line of the call's device a handle it does not have
  // yet (announcing it with LINE_APPNEWCALL), then reports the state.
  void ReportState(Call& call);
  // Removes a handle; an idle call without handles is forgotten.
  void ReleaseHandle(HCALL handle);
  // Closes a line: its handles go, an active call it alone owned is dropped,
  // and its pending requests are forgotten.
  void CloseLine(HLINE line);
  void ForgetCallIfDone(CallKey key);
  // Requests that can no longer be answered to their issuer.
  void ForgetRequestsOf(HLINE line);

  // Provider reports, already checked against the generation.
  void OnCallArrived(CallKey key, DWORD device, const CallDetails& details);
  void OnCallState(CallKey key, DWORD state, DWORD mode);
  void OnCallInfo(CallKey key, DWORD infoStates, const CallDetails& details);
  void OnCallMessage(CallKey key, DWORD message, DWORD param1, DWORD param2, DWORD param3);
  void OnCallDigit(CallKey key, char digit, bool ended, DigitSource source);
  void OnCallTone(CallKey key, HeardTone tone);
  void OnCallEarlyMedia(CallKey key);
  void OnLineDeviceState(DWORD device, DWORD state, DWORD param2, DWORD param3);
  void OnRequestDone(DWORD requestId, LONG result);

  // Digit gatherings' timeouts. The deadline thread calls OnGatherDeadline
  // without mu; it takes mu itself.
  Deadlines gatherDeadlines{[this](std::uint64_t serial) { OnGatherDeadline(serial); }};
  std::uint64_t NewGatherSerial() { return ++lastGatherSerial_; }
  void OnGatherDeadline(std::uint64_t serial);
  // Ends a handle's gathering: writes what it gathered into the caller's
  // buffer, then posts LINE_GATHERDIGITS with the reason.
  void EndGathering(CallHandle& handle, DWORD reason);
  // A call leaving the connected state ends what its handles watch,
  // gather and generate, before its new state is reported.
  void EndDigitsAndTones(Call& call);
  void GatherDigit(CallHandle& handle, char digit);
  // The handle and its call when the call carries audio (connected, or
  // ringing back with early media), or the refusal
  // (LINEERR_INVALCALLHANDLE, LINEERR_INVALCALLSTATE).
  LONG FindConnected(HCALL hCall, CallHandle*& handle, Call*& call);

 private:
  Service() = default;
  DWORD nextHandle_ = 0x00010000;
  DWORD nextRequest_ = 0;
  DWORD nextCallId_ = 0;
  std::uint64_t lastGatherSerial_ = 0;
};

// The digit and tone call features a device offers a handle of this
// privilege on a connected call: watching and gathering for every handle,
// sending for owners.
DWORD DigitAndToneFeatures(const LineDeviceInfo& device, DWORD privilege);

// Hold, unhold and transfer features a device offers an owner of a call in
// this state.
DWORD HoldAndTransferFeatures(const LineDeviceInfo& device, DWORD state, DWORD privilege);

// Time left of a wait that began at start, in milliseconds (INFINITE stays).
DWORD RemainingMs(std::chrono::steady_clock::time_point start, DWORD timeoutMs);

}  // namespace telephony::service
