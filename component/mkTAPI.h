// The line component: one instance stands for one telephony line device at a
// time. It holds the registrations with the telephony service, the open
// lines, the device's capability records, the threads that serve the line,
// its settings and the events through which it reports to its owner.
// Every operation and every event runs on the main thread.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/classlib/classes.h"
#include "platform/classlib/method_pointer.h"
#include "platform/classlib/sysutils.h"
#include "platform/os/messages.h"
#include "telephony/digit_source.h"
#include "telephony/heard_tones.h"
#include "telephony/tapi.h"

#include "component/mkTAPISoundThread.h"
#include "component/mkTAPIThread.h"

using TTapiErrorEvent = TMethod<void(AnsiString asErrorDesc, int iErrorSection, int iFunctionID)>;
using TCallerIDEvent = TMethod<void(AnsiString asName, AnsiString asNumber, int iCallType, HCALL hCall)>;
using TCalledPartyIDEvent = TMethod<void(AnsiString asName, AnsiString asNumber, int iCallType)>;
using TCallConnectedEvent = TMethod<void(AnsiString asAppName, DWORD dwBearerMode, DWORD dwMediaMode, DWORD dwRate,
                                         AnsiString asCalledPartyName, AnsiString asComments, HCALL hCall)>;
using TCallDisconnectedEvent = TMethod<void(HCALL hCall)>;
// A connected call went on hold (bHeld, at either end) or came back from it.
// OnCallConnectedEvent comes once per call, at its first connection; a call
// taken off hold comes here instead.
using TCallHoldEvent = TMethod<void(HCALL hCall, bool bHeld)>;
using TCallRingEvent = TMethod<void(int iRingCount, HCALL& hCall)>;
using TCallInfoEvent = TMethod<void(LINEMESSAGE* cbData, LINECALLINFO* pLineCallInfo)>;
using TCallLineReplyEvent = TMethod<void(int iRequestID, int iStatus)>;
using TCallOfferingEvent = TMethod<void(HCALL hCall, int iOfferingMode, int iCallPrivaledge)>;
// A digit heard on a call being watched: dwDigitMode says whether it began
// (LINEDIGITMODE_DTMF) or ended (LINEDIGITMODE_DTMFEND).
using TCallDigitEvent = TMethod<void(char cDigit, DWORD dwDigitMode, telephony::DigitSource source, HCALL hCall)>;
using TCallToneEvent = TMethod<void(telephony::HeardTone tone, HCALL hCall)>;
// dwMediaMode: LINEMEDIAMODE_G3FAX or LINEMEDIAMODE_DATAMODEM.
using TCallMediaEvent = TMethod<void(DWORD dwMediaMode, HCALL hCall)>;
// dwTermination: a LINEGATHERTERM_ value.
using TCallDigitsGatheredEvent = TMethod<void(AnsiString asDigits, DWORD dwTermination, HCALL hCall)>;
// The end of a sending into the call (dwTermination: LINEGENERATETERM_DONE
// or _CANCEL); asDigits is what SendDigits was asked to send, empty when
// the sending was a tone.
using TCallGenerateEvent = TMethod<void(AnsiString asDigits, DWORD dwTermination, HCALL hCall)>;

// Text of a telephony result code: the LINEERR_ name, or a fallback with the
// code in hexadecimal. Writes into pErrorText (at least 56 bytes) and returns
// it; given no buffer, writes nothing and returns nullptr. Keeps no state.
char* LineErrorToText(long lErrorCode, char* pErrorText);

// How long a recording's far end must stay quiet before the recording ends
// by itself, in seconds: long enough for the pauses of a spoken message, as
// answering machines wait.
constexpr int kDefaultRecordQuietSecs = 4;

// A device id that names no device: what the component holds while no line is open.
constexpr unsigned long kNoTapiDevice = 0xFFFFFFFF;

// Entry n names code 0x80000000 + n.
constexpr std::size_t kLineErrorNameCount = kLastLineErrorNumber + 1;
extern const char* const LineErrorNames[kLineErrorNameCount];

// The design environment's registration of the component class.
void Register();

class TmkTAPI : public TComponent {
 public:
  explicit TmkTAPI(TComponent* Owner);
  ~TmkTAPI() override;

  AnsiString ClassName() const override { return "TmkTAPI"; }
  void Dispatch(void* message) override;
  std::vector<TPublishedProperty> PublishedProperties() override;

  // Lifecycle.
  bool OpenDevice(unsigned long& dwTAPIDeviceID_m, bool bPromptForDevice, bool bSilent);
  bool CloseDevice();
  bool CheckAllowedAutomatedVoice();

  // Diagnostics.
  void LogDebug(AnsiString asMessage);
  void TapiCheck(int iResult);
  AnsiString GetTapiError(long& lErrorCode);
  // What the last TapiCheck formed (also written to the debug trace).
  const AnsiString& LastTapiCheckText() const { return FLastTapiCheck; }

  // Device discovery, selection and capabilities.
  int GetTAPIDevice(unsigned int uiDeviceCount);
  int FillTAPILine(TStrings* pLines, int iDeviceCount);
  AnsiString GetLineName(LINEDEVCAPS* caps);
  LINEDEVCAPS* GetDeviceCapabilities(unsigned long& dwDeviceID, bool bPromptForDevice);
  LINEADDRESSCAPS* GetAddressCapabilities(unsigned long& dwDeviceID, bool bPromptForDevice);
  LINEDEVCAPS* Get_The_LineDevCaps(unsigned long& hLineApp, unsigned long& dwAPIVersion, int& iDeviceID);
  LINEADDRESSCAPS* Get_The_LineAddressCaps(unsigned long& hLineApp, unsigned long& dwAPIVersion, int& iDeviceID);
  DWORD I_lineNegotiateAPIVersion(unsigned long dwDeviceID);
  DWORD I_lineNegotiateLegacyAPIVersion(unsigned long dwDeviceID);

  // Call control. MakeACall's phCall, when given, receives the new call's
  // handle at the request's LINE_REPLY, as CheckForDialtone's does; a
  // refused request is described in pErrorText.
  bool MakeACall(AnsiString asCalledParty, AnsiString asPhoneNumber, int iCountryCode, bool bBlockCallerID,
                 int iUseAssistedTelephony, unsigned long* phCall = nullptr, AnsiString* pErrorText = nullptr);
  bool BlockCall(unsigned long hCall);
  long AnswerTheLine(unsigned long& hCall, AnsiString* pErrorText = nullptr);
  long CloseCall(unsigned long& hCall);
  long mkGetCallStatus(unsigned long& hCall, LINECALLSTATUS** ppCallStatus, AnsiString* pErrorText = nullptr);
  long CheckForDialtone(unsigned long& hCall);
  // Hold, unhold and blind transfer of a call this line owns. Each returns
  // the request id when the service took it (the outcome follows as
  // OnCallLineReplyEvent, the new state as OnCallHoldEvent or the call's
  // end), or its LINEERR_ code, described in pErrorText.
  long HoldCall(HCALL hCall, AnsiString* pErrorText = nullptr);
  long UnholdCall(HCALL hCall, AnsiString* pErrorText = nullptr);
  long BlindTransferCall(HCALL hCall, AnsiString asAddress, AnsiString* pErrorText = nullptr);

  // Digits and tones on a connected call. Each returns 0 when the service
  // took the request, or its LINEERR_ code (described in pErrorText); what
  // follows comes as events. Sends DTMF digits, each iDurationMs long (0:
  // the line's default).
  long SendDigits(unsigned long& hCall, AnsiString asDigits, int iDurationMs = 0, AnsiString* pErrorText = nullptr);
  // dwDigitModes: LINEDIGITMODE_DTMF and/or LINEDIGITMODE_DTMFEND; 0 stops.
  long WatchDigits(unsigned long& hCall, DWORD dwDigitModes, AnsiString* pErrorText = nullptr);
  // The tones to be told of; none stops. As many as the device can watch
  // are asked for, in the order given.
  long WatchTones(unsigned long& hCall, std::span<const telephony::HeardTone> tones, AnsiString* pErrorText = nullptr);
  // dwMediaModes: LINEMEDIAMODE_G3FAX and/or LINEMEDIAMODE_DATAMODEM; 0 stops.
  long WatchMedia(unsigned long& hCall, DWORD dwMediaModes, AnsiString* pErrorText = nullptr);
  // Collects up to iNumDigits (1 to 255) digits, ended early by one of
  // asTerminationDigits (kept as the last digit) or by the timeouts in ms
  // (0: none). A gathering already running on the call is cancelled first.
  long GatherDigits(unsigned long& hCall, int iNumDigits, AnsiString asTerminationDigits, int iFirstDigitTimeoutMs,
                    int iInterDigitTimeoutMs, AnsiString* pErrorText = nullptr);
  long CancelGathering(unsigned long& hCall);

  // Sound: each waits, pumping the main thread's queue, until the audio
  // thread has finished.
  bool PlayASound(AnsiString asSoundFile, AnsiString* pErrorText = nullptr);
  bool RecordASound(AnsiString asSoundFile, unsigned long& hCall, int iMaxRecordSecs, AnsiString* pErrorText = nullptr,
                    int* piSecondsRecorded = nullptr);
  void StopRecording();

  // For a status display, asked on the main thread at any time (also while
  // Play or Record waits): what is playing or recording now and how far it
  // has got, and the audio level each way on the line's current call.
  struct TSoundProgress {
    bool active = false;
    AnsiString file;
    int doneMs = 0;   // played or recorded so far
    int totalMs = 0;  // the sound's length, or the recording's maximum; 0 when unknown
  };
  TSoundProgress PlayProgress() const;
  TSoundProgress RecordProgress() const;
  struct TAudioLevels {
    bool active = false;  // false: no call carries audio now
    // Peak level of the last 100 ms or so, in dB below full scale (0 is
    // full scale, -100 silence): what goes to the far end and what comes
    // from it.
    double outDb = -100;
    double inDb = -100;
  };
  TAudioLevels AudioLevels() const;
  // How a call's media fares, from the device-specific part of its status
  // (LINECALLQUALITY): false when its line measures nothing (a simulated
  // line) or the handle is gone. A figure that is not known yet is empty.
  // Still readable after the call has ended, frozen at its end, until the
  // handle is deallocated.
  struct TCallQuality {
    DWORD packetsSent = 0;
    std::optional<DWORD> packetsReceived;  // of the far end's stream, by this end's count
    DWORD packetsLost = 0;
    double jitterMs = 0;
    std::optional<DWORD> farPacketsLost;  // of this end's stream, as the far end reports it
    double farJitterMs = 0;
    std::optional<double> roundTripMs;
  };
  bool GetCallQuality(HCALL hCall, TCallQuality& quality) const;

  long GetCOMMPORTID(void*& hComm, unsigned long& hCall, VARSTRING* pVarString);

  // Line event dispatch: the target of message thread 1's hand-over.
  void DispatchCallEvent(LINEMESSAGE* cbData);

  // The main thread's message pump.
  bool ProcessMessage(MSG& msg);
  void ProcessMessages();

  // Published properties.
  int Privileges() const { return FPrivileges; }
  void SetPrivileges(int value) { FPrivileges = value; }
  int MediaModes() const { return FMediaModes; }
  void SetMediaModes(int value) { FMediaModes = value; }
  // Read by each recording as it starts; 0 ends a recording at the first
  // silence the detector hears.
  int RecordQuietSecs() const { return FRecordQuietSecs; }
  void SetRecordQuietSecs(int value) { FRecordQuietSecs = value; }
  bool AutomatedVoiceAllowed() { return CheckAllowedAutomatedVoice(); }
  AnsiString TAPIVersionString() const { return FTAPIVersionString; }
  unsigned long OpenDeviceID() const { return FOpenDeviceID; }
  unsigned long TAPIDevicesDetected() const { return FTAPIDevicesDetected; }
  AnsiString DebugLogFile() const { return FDebugLogFile; }
  void SetDebugLogFile(const AnsiString& value) { FDebugLogFile = value; }
  AnsiString AppTitle() const { return FAppTitle; }
  void SetAppTitle(const AnsiString& value) { FAppTitle = value; }

  TTapiErrorEvent OnTapiError;
  TCallerIDEvent OnCallerIDEvent;
  TCalledPartyIDEvent OnCalledPartyIDEvent;
  TCallConnectedEvent OnCallConnectedEvent;
  TCallDisconnectedEvent OnCallDisconnectedEvent;
  TCallHoldEvent OnCallHoldEvent;
  TCallRingEvent OnCallRingEvent;
  TCallInfoEvent OnCallInfoEvent;
  TCallLineReplyEvent OnCallLineReplyEvent;
  TCallOfferingEvent OnCallOfferingEvent;
  TCallDigitEvent OnCallDigitEvent;
  TCallToneEvent OnCallToneEvent;
  TCallMediaEvent OnCallMediaEvent;
  TCallDigitsGatheredEvent OnCallDigitsGatheredEvent;
  TCallGenerateEvent OnCallGenerateEvent;

  // Read by tests and by the owner's view of the component's state.
  HLINEAPP LineApp1() const { return FLineApp1; }
  HLINEAPP LineApp2() const { return FLineApp2; }
  HLINE Line1() const { return FLine1; }
  HLINE Line2() const { return FLine2; }
  LINEDEVCAPS* LineDevCaps() const { return FLineDevCaps; }
  LINEADDRESSCAPS* LineAddressCaps() const { return FLineAddressCaps; }
  LINECALLINFO* LastCallInfo() const { return FLastCallInfo; }

 protected:
  // The pause between two attempts to open the debug trace; a seam for tests.
  virtual void LogRetryPause(int iAttempt);
  // Grows a capability record's block (realloc's contract); a seam for tests.
  virtual void* ResizeRecordBlock(void* block, std::size_t size);
  // The dispatch's call-information query (lineGetCallInfo); a seam for tests.
  virtual LONG QueryCallInfo(HCALL hCall, LINECALLINFO* pCallInfo);
  // The sending request (lineGenerateDigits); a seam for tests.
  virtual LONG RequestGenerateDigits(HCALL hCall, DWORD dwDigitMode, const char* lpszDigits, DWORD dwDuration);
  // The gathering request (lineGatherDigits); a seam for tests.
  virtual LONG RequestGatherDigits(HCALL hCall, DWORD dwDigitModes, char* lpsDigits, DWORD dwNumDigits,
                                   const char* lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                                   DWORD dwInterDigitTimeout);

  // The component's state, open to descendants as the class library's
  // components keep theirs.
  AnsiString FDebugLogFile;
  LINEDEVCAPS* FLineDevCaps = nullptr;
  LINEADDRESSCAPS* FLineAddressCaps = nullptr;
  HLINEAPP FLineApp1 = 0;
  HLINEAPP FLineApp2 = 0;
  HLINE FLine1 = 0;
  HLINE FLine2 = 0;
  DWORD FTAPIDevicesDetected = 0;
  DWORD FAPIVersion = TAPI_VERSION2_0;
  AnsiString FAppTitle;
  DWORD FOpenDeviceID = kNoTapiDevice;
  AnsiString FTAPIVersionString;
  LINEEXTENSIONID FExtensionID1{};
  LINEEXTENSIONID FExtensionID2{};
  int FPrivileges = 6;
  int FMediaModes = 4;
  int FRecordQuietSecs = kDefaultRecordQuietSecs;
  LINECALLINFO* FLastCallInfo = nullptr;
  TOwnedHolder<mkTAPIThread> FMsgThread1;
  TOwnedHolder<mkTAPIThread> FMsgThread2;
  TOwnedHolder<mkTAPISoundThread> FSoundThread;
  HANDLE FStopEvent1 = 0;
  HANDLE FStopEvent2 = 0;

  // A call being placed: the service writes the new call's handle here, from
  // its own thread and whenever the request completes, so the storage must
  // be the component's and outlive the caller's frame; the dispatch copies
  // it to the caller's variable (if any) at the request's LINE_REPLY.
  struct TPendingCall {
    HCALL hCall = 0;
    unsigned long* pTarget = nullptr;
  };
  // By request id; emptied by CloseDevice once the lines, and with them the
  // service's pending requests, are gone.
  std::map<DWORD, std::unique_ptr<TPendingCall>> FPendingCalls;

  // A gathering's digits: the service writes them from its own thread just
  // before it posts LINE_GATHERDIGITS, so, as with a call being placed, the
  // buffer is the component's and lives until that message is dispatched,
  // or until the call's handle or the device goes, which the service
  // answers by dropping the gathering unwritten. A call's gatherings end in
  // the order they began: a new one cancels the running one first.
  struct TPendingGather {
    std::vector<char> digits;
  };
  std::map<HCALL, std::deque<std::unique_ptr<TPendingGather>>> FPendingGathers;
  // What each call was asked to send, oldest first, for the LINE_GENERATE
  // that ends each sending; emptied with the call or the device.
  std::map<HCALL, std::deque<AnsiString>> FSendingDigits;
  // Calls that have been connected: a later CONNECTED is a return from
  // hold, not a new connection. Emptied with the call or the device.
  std::set<HCALL> FConnectedCalls;

 private:
  void StopMessageThread(TOwnedHolder<mkTAPIThread>& holder, HANDLE& stopEvent);
  // lineMakeCall into component-owned handle storage; see FPendingCalls.
  LONG PlaceCall(HLINE hLine, const char* pAddress, DWORD dwCountryCode, const LINECALLPARAMS* pParams,
                 unsigned long* pTarget);
  void CompletePendingCall(DWORD dwRequestID, LONG lResult);
  // The dispatch of the digit and tone messages.
  void DispatchDigitsAndTones(const LINEMESSAGE& message);
  // Pieces of OpenDevice; each raises EAbort with its failure text.
  void InitializeRegistration(HLINEAPP& hLineApp, LINEINITIALIZEEXPARAMS& params, bool bRefreshVersionText);
  void NegotiateRegistration(HLINEAPP& hLineApp, LINEEXTENSIONID& extension);
  void RunOpenLoop(LINEINITIALIZEEXPARAMS& init1, LINEINITIALIZEEXPARAMS& init2);
  void StartMessageThread(TOwnedHolder<mkTAPIThread>& holder, HANDLE& stopEvent, HLINEAPP hLineApp, HANDLE hTapiEvent,
                          bool bDispatch);

  AnsiString FLastTapiCheck;
  // The sound PlayASound is waiting for, for PlayProgress; the innermost
  // when a command run while it waits plays another. Main thread only.
  mkTAPISoundThread* FPlayingThread = nullptr;
};
