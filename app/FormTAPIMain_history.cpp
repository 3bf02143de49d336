// What the window tells its watchers beside the log's lines when the
// operator or a script opens a line, dials, plays or records; the call
// history's store; and the file each recording goes to.
#include <unistd.h>

#include <chrono>
#include <exception>

#include "app/FormTAPIMain.h"
#include "app/event_log_lines.h"
#include "app/recording_name.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::optional<history::CallRecord::Quality> TForm1::CallQualityOf(HCALL hCall) const {
  TmkTAPI::TCallQuality q;
  if (mkTAPI == nullptr || !mkTAPI->GetCallQuality(hCall, q)) return std::nullopt;
  history::CallRecord::Quality kept;
  if (q.packetsReceived) {
    kept.packetsReceived = *q.packetsReceived;
    kept.packetsLost = q.packetsLost;
    kept.jitterMs = q.jitterMs;
  }
  kept.roundTripMs = q.roundTripMs;
  return kept;
}

history::CallStore* TForm1::CallHistory() {
  if (!callStoreTried_) {
    callStoreTried_ = true;
    try {
      callStore_ = std::make_unique<history::CallStore>(history::CallStore::DefaultPath());
    } catch (const std::exception& e) {
      // The bench works without it; the operator learns why once.
      memoTAPI->Lines.Add(CallHistoryUnavailableLine(e.what()));
    }
  }
  return callStore_.get();
}

void TForm1::TellLineOpened() {
  const unsigned long device = mkTAPI->OpenDeviceID();
  const AnsiString name = mkTAPI->GetLineName(mkTAPI->LineDevCaps());
  memoTAPI->Lines.Add(LineOpenedLine(device, name));
  TellWatchers([&](TCallWatcher& w) { w.LineOpened(device, name); });
}

void TForm1::TellDialled(const AnsiString& number, bool accepted) {
  if (accepted) memoTAPI->Lines.Add(CallDialledLine(number));
  TellWatchers([&](TCallWatcher& w) { w.CallDialled(number, accepted); });
}

// Whether the line is open to carry a sound. The lines of a sound's start
// and end are for sounds that could start: a line not open, or a file that
// cannot be read, ends the command with its one error line, as it always
// did.
bool TForm1::LineOpenForSound() const { return mkTAPI->OpenDeviceID() != kNoTapiDevice; }

SoundCommandHooks TForm1::PlayHooks(const AnsiString& file) {
  struct Run {
    std::chrono::steady_clock::time_point start;
    bool told = false;
  };
  auto run = std::make_shared<Run>();
  return {[this, file, run] {
            if (!LineOpenForSound() || ::access(file.c_str(), R_OK) != 0) return;
            run->told = true;
            run->start = std::chrono::steady_clock::now();
            memoTAPI->Lines.Add(PlayStartedLine(file));
            TellWatchers([&](TCallWatcher& w) { w.PlayStarted(file); });
          },
          [this, file, run](bool ok) {
            if (!run->told) return;
            const double seconds = SecondsSince(run->start);
            // A failure has its line already.
            if (ok) memoTAPI->Lines.Add(PlayFinishedLine(file, seconds));
            TellWatchers([&](TCallWatcher& w) { w.PlayFinished(file, ok, seconds); });
          }};
}

SoundCommandHooks TForm1::RecordHooks(const AnsiString& file, bool* ok) {
  struct Run {
    std::chrono::steady_clock::time_point start;
    bool told = false;
  };
  auto run = std::make_shared<Run>();
  return {[this, file, run] {
            if (!LineOpenForSound()) return;
            run->told = true;
            run->start = std::chrono::steady_clock::now();
            memoTAPI->Lines.Add(RecordingStartedLine(file));
            TellWatchers([&](TCallWatcher& w) { w.RecordingStarted(file); });
          },
          [this, file, run, ok](bool succeeded) {
            *ok = succeeded;
            if (succeeded) lastRecording_ = file;
            if (!run->told) return;
            const double seconds = SecondsSince(run->start);
            if (succeeded) memoTAPI->Lines.Add(RecordingSavedLine(file, seconds));
            TellWatchers([&](TCallWatcher& w) { w.RecordingFinished(file, succeeded, seconds); });
          }};
}

std::optional<AnsiString> TForm1::RecordingFile(bool* perCall) {
  const AnsiString field = edtTestWav->Text;
  *perCall = NamesRecordingPerCall(field);
  if (!*perCall) return field;
  RecordingNameValues values;
  values.nowMs = NowMs();
  values.line = std::to_string(mkTAPI->OpenDeviceID());
  if (const history::CallRecord* call = historyKeeper_.CurrentCall()) {
    values.number = !call->farNumber.empty() ? call->farNumber : call->dialled;
    values.name = call->farName;
    values.line = std::to_string(call->lineDevice);
    values.call = call->key;
  }
  std::string error;
  const std::string path = CreateRecordingFile(ExpandRecordingName(field, values), &error);
  if (path.empty()) {
    memoTAPI->Lines.Add(RecordingFileFailedLine(error));
    return std::nullopt;
  }
  return AnsiString(path);
}
