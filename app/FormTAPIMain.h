// The test application's window: its controls, the line component it hosts,
// the operator settings and the handlers behind buttons and component
// events. No toolkit here: the Qt view and the console face render and
// drive this class, and tests drive it directly.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "app/call_watcher.h"
#include "app/history/call_history_keeper.h"
#include "app/history/call_store.h"
#include "app/line_calls.h"
#include "app/line_status.h"
#include "app/log_history_target.h"
#include "app/log_stamps.h"
#include "app/operator_commands.h"
#include "app/script/script_target.h"
#include "component/mkTAPI.h"
#include "platform/classlib/forms.h"

class TForm1 : public TForm, public TScriptTarget, public TLogHistoryTarget {
 public:
  explicit TForm1(TComponent* Owner);
  ~TForm1() override;
  AnsiString ClassName() const override { return "TForm1"; }

  // Published fields, in declaration order.
  TmkTAPI* mkTAPI;
  TBitBtn* bbtnOpenTAPI;
  TBitBtn* bbtnPlaySoundTAPI;
  TBitBtn* bbtnAnswerTAPI;
  TBitBtn* bbtnHangupTAPI;
  TBitBtn* bbtnRecordTAPI;
  TMemo* memoTAPI;
  TEdit* edtTestWav;
  TLabel* lblSoundFile;
  TBitBtn* bbtnCall;
  TBitBtn* bbtnStopRecordTAPI;
  TEdit* edtMaxRecordTime;
  TLabel* Label1;
  // How long the far end must stay quiet before a recording ends by itself,
  // in whole seconds; below the column, which keeps its design.
  TEdit* edtQuietSecs;
  TLabel* lblQuietSecs;
  // The digits "Send Digits" sends into the current call; below the quiet
  // time, for the same reason.
  TLabel* lblDigits;
  TEdit* edtDigits;
  TBitBtn* bbtnSendDigits;
  // Hold, unhold and blind transfer of the current call, below the digits.
  TBitBtn* bbtnHoldCall;
  TBitBtn* bbtnUnholdCall;
  TLabel* lblTransfer;
  TEdit* edtTransfer;
  TBitBtn* bbtnTransferCall;

  // Published handlers, in declaration order.
  void bbtnOpenTAPIClick(TObject* Sender);
  void mkTAPITapiError(AnsiString asErrorDesc, int iErrorSection, int iFunctionID);
  void mkTAPICallInfoEvent(LINEMESSAGE* cbData, LINECALLINFO* pLineCallInfo);
  void mkTAPICallerIDEvent(AnsiString asName, AnsiString asNumber, int iCallType, HCALL hCall);
  void bbtnPlaySoundTAPIClick(TObject* Sender);
  void bbtnAnswerTAPIClick(TObject* Sender);
  void bbtnHangupTAPIClick(TObject* Sender);
  void bbtnRecordTAPIClick(TObject* Sender);
  void bbtnCallClick(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void mkTAPICallConnectedEvent(AnsiString asAppName, DWORD dwBearerMode, DWORD dwMediaMode, DWORD dwRate,
                                AnsiString asCalledPartyName, AnsiString asComments, HCALL hCall);
  void mkTAPICallDisconnectedEvent(HCALL hCall);
  void bbtnStopRecordTAPIClick(TObject* Sender);
  void mkTAPICallRingEvent(int iRingCount, HCALL& hCall);
  void bbtnSendDigitsClick(TObject* Sender);
  void mkTAPICallDigitEvent(char cDigit, DWORD dwDigitMode, telephony::DigitSource source, HCALL hCall);
  void mkTAPICallToneEvent(telephony::HeardTone tone, HCALL hCall);
  void mkTAPICallMediaEvent(DWORD dwMediaMode, HCALL hCall);
  void mkTAPICallDigitsGatheredEvent(AnsiString asDigits, DWORD dwTermination, HCALL hCall);
  void mkTAPICallGenerateEvent(AnsiString asDigits, DWORD dwTermination, HCALL hCall);
  void mkTAPICallHoldEvent(HCALL hCall, bool bHeld);
  void bbtnHoldCallClick(TObject* Sender);
  void bbtnUnholdCallClick(TObject* Sender);
  void bbtnTransferCallClick(TObject* Sender);

  bool OpenDeviceNumber(unsigned long deviceId) override;
  void CallNumber(const AnsiString& number) override;
  const EventLabels* EventBeingLogged() const override { return loggingEvent_; }
  bool SendDigitsNow(const AnsiString& digits) override;
  std::optional<unsigned> GatherDigitsNow(int count, const AnsiString& termination, int timeoutMs) override;
  std::optional<GatheredDigits> GatheringOutcome(unsigned ticket) override;
  void CancelGatheringNow() override;
  void SetWatchTones(bool watch) override;
  bool HoldNow() override;
  bool UnholdNow() override;
  bool TransferNow(const AnsiString& address) override;
  std::vector<AnsiString> CallsNow() const override;
  const LineCalls& Calls() const { return lineCalls_; }
  // Compares what the simulated far end heard, or the last recording, with
  // a reference file; logged, and kept with the call in its history.
  CheckOutcome RunCheckNow(const AnsiString& arguments) override;
  CheckOutcome RunLoopTestNow(const AnsiString& arguments) override;

  // Whether each connected call is watched for tones as well as digits.
  bool WatchesTones() const override { return watchTones_; }

  // Those told of the line's and its calls' facts besides the log.
  void AddCallWatcher(TCallWatcher& watcher);
  void RemoveCallWatcher(TCallWatcher& watcher);
  // The status area's model.
  LineStatus& Status() { return lineStatus_; }
  // The call history, or null when its store could not be opened (the
  // reason was logged). Opened when first needed, so a window that never
  // sees a call never touches the disk for it.
  history::CallStore* CallHistory() override;

  // The log beside the line's events, in both faces: emptied, written to a
  // new file (false with the reason when it cannot be), and each line shown
  // with the time it was added in front, or not (off unless asked for, so
  // that existing texts stay as they are).
  // The operator's choice is a setting, saved with the others; the command
  // line's asks for this run only.
  void ClearLog() override;
  bool SaveLog(const AnsiString& path, AnsiString* error) override;
  void SetLogTimestamps(bool on) override;
  bool LogTimestamps() const override;
  void StampLogForThisRun();

  HCALL CurrentCall() const { return static_cast<HCALL>(hCurrentCall); }
  const AnsiString& CallPhoneNumber() const { return asCallPhoneNumber; }

  // The design-time description of the hosted component.
  static const char* const mkTAPIDescription;

 protected:
  // How long a loop test waits for its call to be answered, and for it to
  // be gone once hung up; a seam for tests.
  virtual int LoopTestBoundMs() const { return 30000; }

 private:
  void PublishHandlers();
  // Appends an event's line to the log with the event's labels at hand for
  // whoever watches the log.
  void LogEvent(const AnsiString& line, const EventLabels& labels);

  // A 32-bit call handle held in the type of the component's handle storage,
  // so that Make A Call has the placed call's handle written straight into
  // it when the request completes, in order with the events that set it.
  unsigned long hCurrentCall = 0;
  AnsiString asCallPhoneNumber;
  const EventLabels* loggingEvent_ = nullptr;
  // Starts watching the current call as the connected handler does.
  void WatchCurrentCall();
  // A loop test waits serving the window's messages, and a command run
  // meanwhile must not start a second one on the same line.
  bool loopTestRunning_ = false;
  // On unless a script turns it off: busy and fax tones are worth seeing,
  // and the simulated far end's speech sounds like none of them.
  bool watchTones_ = true;
  // The gatherings a script started, in the order their ends will come
  // (the component's order: a call's gatherings end as they began), and
  // the outcomes not yet asked for.
  unsigned lastGatherTicket_ = 0;
  std::deque<unsigned> gatheringTickets_;
  std::map<unsigned, GatheredDigits> gatherOutcomes_;
  std::vector<TCallWatcher*> callWatchers_;
  template <class Tell>
  void TellWatchers(Tell tell) {
    // A watcher may add or remove watchers while it is told.
    const std::vector<TCallWatcher*> watchers = callWatchers_;
    for (TCallWatcher* w : watchers) tell(*w);
  }
  LineStatus lineStatus_;
  LineCalls lineCalls_;
  // The call a hold, unhold or transfer acts on: the current call when it
  // is in `state`, else the line's call that is; 0 when none is.
  HCALL CallFor(DWORD state) const;
  // Logs that no call is in the state a command needs; false.
  bool Refused(const char* command, const char* state);
  std::unique_ptr<history::CallStore> callStore_;
  bool callStoreTried_ = false;
  history::CallHistoryKeeper historyKeeper_;
  std::unique_ptr<LogStamps> logStamps_;
  // The file the last recording that succeeded went to, for `check
  // recording`; empty until one did.
  AnsiString lastRecording_;
  bool logTimestampsSetting_ = false;

  // What the buttons and a script's commands share, with the watchers told.
  void TellLineOpened();
  void TellDialled(const AnsiString& number, bool accepted);
  // The file Record writes: the field's, or a new one per recording when
  // the field names a folder or a pattern; none when that one could not be
  // made (logged).
  std::optional<AnsiString> RecordingFile(bool* perCall);
  SoundCommandHooks PlayHooks(const AnsiString& file);
  SoundCommandHooks RecordHooks(const AnsiString& file, bool* ok);
  bool LineOpenForSound() const;
  // A call's media figures for its history record; none on a line that
  // measures nothing.
  std::optional<history::CallRecord::Quality> CallQualityOf(HCALL hCall) const;
};

// The application's main window while it exists.
extern TForm1* Form1;

// The registry key of the operator settings, below HKEY_CURRENT_USER.
extern const char* const TelmoraSettingsKey;
