/*
 * Builds the main window and tears it down. The constructor lays out every control at fixed design
 * positions and creates the line component. It publishes the handlers before reading the
 * component's description, so the event names in that text can be found. It then registers the
 * call watchers and loads the operator settings from the current user's registry. Closing the
 * window writes those settings back, and the destructor deletes the component before anything else
 * of the window goes.
 */
#include "app/FormTAPIMain.h"

#include "app/registry_access.h"
#include "platform/classlib/streaming.h"

TForm1* Form1 = nullptr;

const char* const TelmoraSettingsKey = "SOFTWARE\\MARNEK\\Telmora";

// The component's properties in text form: each On... entry names a handler that PublishHandlers
// registers under exactly that name, so renaming one side alone leaves the event unwired;
// privileges and media modes start at 0.
const char* const TForm1::mkTAPIDescription =
    "object mkTAPI: TmkTAPI\n"
    "  OnTapiError = mkTAPITapiError\n"
    "  OnCallerIDEvent = mkTAPICallerIDEvent\n"
    "  OnCallConnectedEvent = mkTAPICallConnectedEvent\n"
    "  OnCallDisconnectedEvent = mkTAPICallDisconnectedEvent\n"
    "  OnCallRingEvent = mkTAPICallRingEvent\n"
    "  OnCallInfoEvent = mkTAPICallInfoEvent\n"
    "  OnCallDigitEvent = mkTAPICallDigitEvent\n"
    "  OnCallToneEvent = mkTAPICallToneEvent\n"
    "  OnCallMediaEvent = mkTAPICallMediaEvent\n"
    "  OnCallDigitsGatheredEvent = mkTAPICallDigitsGatheredEvent\n"
    "  OnCallGenerateEvent = mkTAPICallGenerateEvent\n"
    "  OnCallHoldEvent = mkTAPICallHoldEvent\n"
    "  Privileges = 0\n"
    "  MediaModes = 0\n"
    "end\n";

namespace {

// The digits' label, edit and button below the quiet time, spaced as the
// column above them.
constexpr int kDigitsRowsHeight = 84;
// Hold, unhold and the transfer's label, edit and button below the digits,
// spaced the same way.
constexpr int kHoldRowsHeight = 144;

// Creates a control owned by the form, always at left 8; labels are passed width and height 0 and
// tab order -1.
template <class Control>
Control* Make(TForm1* form, const char* name, int top, int width, int height, const char* caption, int tabOrder) {
  auto* c = new Control(form);
  c->Name = name;
  c->SetBounds(8, top, width, height);
  c->Caption = caption;
  c->TabOrder = tabOrder;
  return c;
}

}  // namespace

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner), historyKeeper_([this](const history::CallRecord& record) {
        if (history::CallStore* store = CallHistory()) store->Save(record);
      }) {
  Name = "Form1";
  Caption = "Telmora Application";
  Left = 304;
  Top = 195;
  // Taller than the design by the quiet time's label and edit, and by the
  // digits' label, edit and button.
  Width = 555;
  // With the extra rows: 376 + 48 + 84 + 144 = 652 outer, and 349 + 276 = 625 client, keeping the
  // design's 27-pixel frame difference.
  Height = 376 + 48 + kDigitsRowsHeight + kHoldRowsHeight;
  ClientWidth = 547;
  ClientHeight = 349 + 48 + kDigitsRowsHeight + kHoldRowsHeight;

  // Must come before ReadComponentText, which binds the description's handler names to these
  // published methods.
  PublishHandlers();
  mkTAPI = new TmkTAPI(this);
  mkTAPI->Name = "mkTAPI";
  ReadComponentText(*mkTAPI, mkTAPIDescription, *this);
  // TellWatchers tells watchers in the order added: status first, then history, then the line's
  // calls.
  AddCallWatcher(lineStatus_);
  AddCallWatcher(historyKeeper_);
  AddCallWatcher(lineCalls_);
  // Lets the history keeper ask the component for a call's media figures when it completes a
  // record; none when the line measures nothing.
  historyKeeper_.SetQualitySource([this](HCALL hCall) { return CallQualityOf(hCall); });

  // Creation order is tab order's tie-breaker only; the numbers are the design's.
  bbtnOpenTAPI = Make<TBitBtn>(this, "bbtnOpenTAPI", 8, 99, 25, "Open Tapi Device", 0);
  bbtnCall = Make<TBitBtn>(this, "bbtnCall", 48, 97, 25, "Make A Call", 7);
  bbtnAnswerTAPI = Make<TBitBtn>(this, "bbtnAnswerTAPI", 88, 97, 25, "Answer Call", 2);
  bbtnHangupTAPI = Make<TBitBtn>(this, "bbtnHangupTAPI", 128, 97, 25, "Hangup Call", 3);
  lblSoundFile = Make<TLabel>(this, "lblSoundFile", 160, 0, 0, "WAV File:", -1);
  edtTestWav = Make<TEdit>(this, "edtTestWav", 176, 97, 21, "", 6);
  bbtnPlaySoundTAPI = Make<TBitBtn>(this, "bbtnPlaySoundTAPI", 208, 97, 25, "Play a Sound", 1);
  Label1 = Make<TLabel>(this, "Label1", 240, 0, 0, "Max recording secs:", -1);
  edtMaxRecordTime = Make<TEdit>(this, "edtMaxRecordTime", 256, 97, 21, "", 9);
  // A default that holds until the registry read below, which resets it and may replace it.
  edtMaxRecordTime->Text = "300";
  bbtnRecordTAPI = Make<TBitBtn>(this, "bbtnRecordTAPI", 288, 97, 25, "Record a Msg", 4);
  bbtnStopRecordTAPI = Make<TBitBtn>(this, "bbtnStopRecordTAPI", 320, 97, 25, "Stop Recording", 8);
  lblQuietSecs = Make<TLabel>(this, "lblQuietSecs", 352, 0, 0, "Quiet secs to stop:", -1);
  edtQuietSecs = Make<TEdit>(this, "edtQuietSecs", 368, 97, 21, "", 10);
  edtQuietSecs->Text = IntToStr(kDefaultRecordQuietSecs);
  lblDigits = Make<TLabel>(this, "lblDigits", 400, 0, 0, "Digits to send:", -1);
  edtDigits = Make<TEdit>(this, "edtDigits", 416, 97, 21, "", 11);
  bbtnSendDigits = Make<TBitBtn>(this, "bbtnSendDigits", 448, 97, 25, "Send Digits", 12);
  bbtnHoldCall = Make<TBitBtn>(this, "bbtnHoldCall", 480, 97, 25, "Hold Call", 13);
  bbtnUnholdCall = Make<TBitBtn>(this, "bbtnUnholdCall", 512, 97, 25, "Unhold Call", 14);
  lblTransfer = Make<TLabel>(this, "lblTransfer", 544, 0, 0, "Transfer to:", -1);
  edtTransfer = Make<TEdit>(this, "edtTransfer", 560, 97, 21, "", 15);
  bbtnTransferCall = Make<TBitBtn>(this, "bbtnTransferCall", 592, 97, 25, "Transfer Call", 16);
  memoTAPI = new TMemo(this);
  memoTAPI->Name = "memoTAPI";
  memoTAPI->Align = TAlign::alRight;
  // Right-aligned at 435 wide, so its left edge is 547 - 435 = 112 and it spans the full 625-pixel
  // client height.
  memoTAPI->SetBounds(ClientWidth - 435, 0, 435, ClientHeight);
  memoTAPI->TabOrder = 5;
  // Before any face watches the lines, so each line's time is kept before
  // it is shown.
  logStamps_ = std::make_unique<LogStamps>(*memoTAPI);

  bbtnOpenTAPI->OnClick = TNotifyEvent(this, &TForm1::bbtnOpenTAPIClick);
  bbtnPlaySoundTAPI->OnClick = TNotifyEvent(this, &TForm1::bbtnPlaySoundTAPIClick);
  bbtnAnswerTAPI->OnClick = TNotifyEvent(this, &TForm1::bbtnAnswerTAPIClick);
  bbtnHangupTAPI->OnClick = TNotifyEvent(this, &TForm1::bbtnHangupTAPIClick);
  bbtnRecordTAPI->OnClick = TNotifyEvent(this, &TForm1::bbtnRecordTAPIClick);
  bbtnCall->OnClick = TNotifyEvent(this, &TForm1::bbtnCallClick);
  bbtnStopRecordTAPI->OnClick = TNotifyEvent(this, &TForm1::bbtnStopRecordTAPIClick);
  bbtnSendDigits->OnClick = TNotifyEvent(this, &TForm1::bbtnSendDigitsClick);
  bbtnHoldCall->OnClick = TNotifyEvent(this, &TForm1::bbtnHoldCallClick);
  bbtnUnholdCall->OnClick = TNotifyEvent(this, &TForm1::bbtnUnholdCallClick);
  bbtnTransferCall->OnClick = TNotifyEvent(this, &TForm1::bbtnTransferCallClick);
  // The close query saves the settings; CanClose is never changed, so closing always goes ahead.
  OnCloseQuery = TCloseQueryEvent(this, &TForm1::FormCloseQuery);

  // The operator settings.
  edtTestWav->Text = "";
  // Each setting starts from its default; a null Variant, as for a value never stored, leaves that
  // default in place.
  Variant v = ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "WavFile", varString);
  if (!v.IsNull()) edtTestWav->Text = v.ToString();
  asCallPhoneNumber = "";
  v = ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "CallPhoneNumber", varString);
  if (!v.IsNull()) asCallPhoneNumber = v.ToString();
  edtMaxRecordTime->Text = "300";
  v = ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "MaxRecordSecs", varInteger);
  if (!v.IsNull()) edtMaxRecordTime->Text = IntToStr(v.ToInt());
  edtQuietSecs->Text = IntToStr(kDefaultRecordQuietSecs);
  v = ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "RecordQuietSecs", varInteger);
  if (!v.IsNull()) edtQuietSecs->Text = IntToStr(v.ToInt());
  v = ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "LogTimestamps", varInteger);
  // Applied only when stored; any nonzero value turns timestamps on, otherwise the log keeps its
  // default.
  if (!v.IsNull()) SetLogTimestamps(v.ToInt() != 0);
}

TForm1::~TForm1() {
  // Closing the line may still hand over a message whose events this window
  // logs, so the component goes while the window is whole.
  delete mkTAPI;
  mkTAPI = nullptr;
  // Clears the global only when it still refers to this window, so destroying some other TForm1
  // leaves it alone.
  if (Form1 == this) Form1 = nullptr;
}

// Holds a raw pointer, so the watcher must outlive its registration; adding the same watcher twice
// tells it twice.
void TForm1::AddCallWatcher(TCallWatcher& watcher) { callWatchers_.push_back(&watcher); }

// Removes every entry for this watcher, including duplicates; removing one never added does
// nothing.
void TForm1::RemoveCallWatcher(TCallWatcher& watcher) { std::erase(callWatchers_, &watcher); }

void TForm1::PublishHandlers() {
  PublishMethod("mkTAPITapiError", TTapiErrorEvent(this, &TForm1::mkTAPITapiError));
  PublishMethod("mkTAPICallInfoEvent", TCallInfoEvent(this, &TForm1::mkTAPICallInfoEvent));
  PublishMethod("mkTAPICallerIDEvent", TCallerIDEvent(this, &TForm1::mkTAPICallerIDEvent));
  PublishMethod("mkTAPICallConnectedEvent", TCallConnectedEvent(this, &TForm1::mkTAPICallConnectedEvent));
  PublishMethod("mkTAPICallDisconnectedEvent", TCallDisconnectedEvent(this, &TForm1::mkTAPICallDisconnectedEvent));
  PublishMethod("mkTAPICallRingEvent", TCallRingEvent(this, &TForm1::mkTAPICallRingEvent));
  PublishMethod("mkTAPICallDigitEvent", TCallDigitEvent(this, &TForm1::mkTAPICallDigitEvent));
  PublishMethod("mkTAPICallToneEvent", TCallToneEvent(this, &TForm1::mkTAPICallToneEvent));
  PublishMethod("mkTAPICallMediaEvent", TCallMediaEvent(this, &TForm1::mkTAPICallMediaEvent));
  PublishMethod("mkTAPICallDigitsGatheredEvent",
                TCallDigitsGatheredEvent(this, &TForm1::mkTAPICallDigitsGatheredEvent));
  PublishMethod("mkTAPICallGenerateEvent", TCallGenerateEvent(this, &TForm1::mkTAPICallGenerateEvent));
  PublishMethod("mkTAPICallHoldEvent", TCallHoldEvent(this, &TForm1::mkTAPICallHoldEvent));
}

// Text that is not a whole number is saved as its default: "abc" in the record field is stored as
// 300.
void TForm1::FormCloseQuery(TObject*, bool&) {
  WriteToRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "WavFile", Variant(edtTestWav->Text));
  WriteToRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "CallPhoneNumber", Variant(asCallPhoneNumber));
  WriteToRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "MaxRecordSecs",
                  Variant(StrToIntDef(edtMaxRecordTime->Text, 300)));
  WriteToRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "RecordQuietSecs",
                  Variant(StrToIntDef(edtQuietSecs->Text, kDefaultRecordQuietSecs)));
  // Stored as 1 or 0 and read back by the constructor as nonzero meaning on.
  WriteToRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "LogTimestamps", Variant(logTimestampsSetting_ ? 1 : 0));
}
