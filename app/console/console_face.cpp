#include "app/console/console_face.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/call_history_line.h"
#include "app/console/console_face_alarm.h"
#include "app/console/console_face_device_list.h"
#include "app/console/console_face_input.h"
#include "app/log_history_target.h"
#include "app/script/script_command.h"
#include "app/script/script_target.h"
#include "app/script/waited_log_lines.h"
#include "app/stop_recording_button.h"
#include "platform/classlib/close_deferral.h"
#include "platform/classlib/depth_count.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/harmless_text.h"
#include "platform/classlib/strings_observer.h"
#include "platform/classlib/thread.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/os/termination_signals.h"
#include "platform/ui/ui_console.h"

namespace {

// Rung by a termination signal: close as `quit` would, but without taking
// no for an answer, as at the end of input.
constexpr UINT WM_CONSOLE_TERMINATE = WM_APP + 2;
// Rung when a wait that began while Play or Record ran may be out of time.
constexpr UINT WM_CONSOLE_WAIT_DUE = WM_APP + 3;

// The memo lines the console keeps once printed (see WatchMemos).
constexpr int kMemoLinesKept = 1000;

struct ButtonCommand {
  const char* word;
  const char* button;
  const char* help;
};

struct EditCommand {
  const char* word;
  const char* edit;
  const char* help;
};

constexpr const char* kRecordButton = "bbtnRecordTAPI";

constexpr ButtonCommand kButtonCommands[] = {
    {"open", "bbtnOpenTAPI", "open a line device; asks which one (Open Tapi Device)"},
    {"call", "bbtnCall", "make a call; asks for the number (Make A Call)"},
    {"answer", "bbtnAnswerTAPI", "answer the current call (Answer Call)"},
    {"hangup", "bbtnHangupTAPI", "hang up the current call (Hangup Call)"},
    {"play", "bbtnPlaySoundTAPI", "play the WAV file into the call (Play a Sound)"},
    {"record", kRecordButton, "record the call into the WAV file (Record a Msg)"},
    {"stop", kStopRecordingButton, "stop the recording (Stop Recording)"},
    {"digits", "bbtnSendDigits", "send the digits field's digits into the call (Send Digits)"},
};

constexpr EditCommand kEditCommands[] = {
    {"wav", "edtTestWav", "show or set the WAV file; 'wav -' empties it"},
    {"max", "edtMaxRecordTime", "show or set the maximum recording seconds"},
    {"quiet", "edtQuietSecs", "show or set the seconds of silence that end a recording (0: at once)"},
};

class ConsoleFace {
 public:
  ConsoleFace(std::istream& stream, TConsoleUI& ui, ConsoleFaceOptions options)
      : stream_(stream), ui_(ui), options_(options) {}

  // 0, the status of the termination signal that ended it, or the failed
  // command's.
  int Run(const std::function<std::unique_ptr<TCustomForm>()>& createMainForm) {
    doorbell_ = AllocateHWnd([this](UINT message, WPARAM, LPARAM) { return OnMessage(message); });
    std::optional<platform::TerminationSignals> signals;
    signals.emplace([doorbell = doorbell_](int) { PostMessage(doorbell, WM_CONSOLE_TERMINATE, 0, 0); });
    ui_.SetLineReader([this] { return ReadPromptLine(); });
    ui_.SetFormRenderer("TfrmTAPIDevList", RenderDeviceListOnConsole);
    std::thread reader(ReadLines, input_, std::ref(stream_), doorbell_);
    alarm_.emplace(doorbell_, WM_CONSOLE_WAIT_DUE);

    try {
      form_ = createMainForm();
    } catch (const std::exception& e) {
      ShowException(e);
    }
    if (form_) {
      WatchMemos();
      ui_.Print(form_->Caption + ": type 'help' for the commands.");
      Loop();
    }
    const int signal = platform::TerminationSignals::Received();
    signals.reset();
    alarm_.reset();

    input_->Stop();
    // The terminal cannot be interrupted; the process ends around a reader
    // still blocked on it. Any other stream never blocks, so its reader is
    // waited for and stops touching the stream before the caller drops it.
    if (&stream_ == &std::cin) {
      reader.detach();
    } else {
      reader.join();
    }
    MSG msg;
    while (PeekMessage(&msg, doorbell_, 0, 0, PM_REMOVE)) {
    }
    DeallocateHWnd(doorbell_);
    ui_.SetLineReader(nullptr);
    return signal ? platform::ExitStatusForSignal(signal) : failureStatus_;
  }

 private:
  void Loop() {
    while (form_) {
      MSG msg;
      if (!GetMessage(&msg, 0, 0, 0)) {
        RequestClose(true);
        continue;
      }
      HandleMessage(msg);
      if (form_) CloseIfPending();
    }
  }

  LRESULT OnMessage(UINT message) {
    if (message == WM_CONSOLE_TERMINATE) {
      terminating_ = true;
      if (form_) {
        StopRunningRecording();
        RequestClose(true);
      }
      return 0;
    }
    if (message == WM_CONSOLE_WAIT_DUE) {
      if (pendingWait_ && std::chrono::steady_clock::now() >= pendingWait_->deadline) TimeOutPendingWait();
      return 0;
    }
    if (message != WM_CONSOLE_LINE || !form_) return 0;
    TDepthCount::Enter handling(lineDepth_);
    // A prompt is reading its answer, or a wait has not seen its line, or a
    // command waits for the one running: what would follow waits too.
    if (LinesHeld()) {
      ++deferredLines_;
      return 0;
    }
    AnsiString line;
    switch (input_->Take(line)) {
      case InputLines::Next::Line:
        if (CommandRunning() && MustWaitForRunningCommand(line)) {
          ui_.Print("'" + SplitCommand(line).word + "' runs when the running command has finished.");
          input_->PutBack(line);
          heldBehindCommand_ = true;
          ++deferredLines_;
          break;
        }
        HandleLine(line);
        break;
      case InputLines::Next::End:
        if (!endOfInput_) {
          endOfInput_ = true;
          RequestClose(true);
        }
        break;
      case InputLines::Next::Nothing:
        break;
    }
    return 0;
  }

  void HandleLine(const AnsiString& raw) {
    // After a failure the rest of a script is not run: its later steps
    // count on what failed.
    if (failed_ || IsCommentOrBlank(raw)) return;
    const CommandSplit command = SplitCommand(raw);
    const AnsiString& word = command.word;
    const AnsiString& argument = command.arguments;

    const ScriptCommand script = ParseScriptCommand(command);
    switch (script.kind) {
      case ScriptCommand::Kind::Invalid:
        ui_.Print(script.error);
        return Fail(kConsoleCommandNotUnderstood);
      case ScriptCommand::Kind::Wait:
        return WaitForLogLine(LogPattern{script.text, script.event}, script.seconds);
      case ScriptCommand::Kind::Open:
        return OpenDeviceNumber(script.device);
      case ScriptCommand::Kind::Call:
        return CallNumber(script.text);
      case ScriptCommand::Kind::Digits:
        return SendDigits(script.text);
      case ScriptCommand::Kind::Gather:
        return GatherDigits(script);
      case ScriptCommand::Kind::Tones:
        return WatchTones(script.on);
      case ScriptCommand::Kind::Other:
        break;
    }
    if (word == "help" || word == "?") return PrintHelp();
    if (word == "quit" || word == "exit") return RequestClose(false);
    if (word == "history") return History(argument);
    if (word == "log") return Log(argument);
    for (const ButtonCommand& c : kButtonCommands)
      if (word == c.word) return Press(c.button);
    for (const EditCommand& c : kEditCommands)
      if (word == c.word) return Edit(c, argument);
    ui_.Print("Unknown command '" + word + "'; type 'help' for the commands.");
    Fail(kConsoleCommandNotUnderstood);
  }

  void PrintHelp() {
    ui_.Print("Commands:");
    for (const ButtonCommand& c : kButtonCommands) ui_.Print("  " + Pad(c.word) + c.help);
    for (const EditCommand& c : kEditCommands) ui_.Print("  " + Pad(AnsiString(c.word) + " [value]") + c.help);
    ui_.Print("  " + Pad("open N") + "open device N without asking");
    ui_.Print("  " + Pad("call NUMBER") + "call NUMBER without asking");
    ui_.Print("  " + Pad("wait TEXT [SECS]") + "wait until a log line contains TEXT (\"quoted\" with blanks), " +
              SecondsText(kDefaultWaitSeconds) + " s or SECS at most");
    ui_.Print("  " + Pad("event LABEL [SECS]") +
              "wait until the line of an event labelled LABEL (LINECALLSTATE_CONNECTED, OnCallerIDEvent...);");
    ui_.Print("  " + Pad("") + "unlike wait, a caller's name or number can never satisfy it");
    ui_.Print("  " + Pad("digits DIGITS") + "send DIGITS (0-9 * # A-D) into the current call");
    ui_.Print("  gather N [TERM|-] [SECS] [EXPECTED]");
    ui_.Print("  " + Pad("") + "gather up to N digits, ended early by one of TERM; waits " +
              SecondsText(kDefaultDigitSeconds) + " s or SECS for each digit;");
    ui_.Print("  " + Pad("") + "fails when none come, or not EXPECTED");
    ui_.Print("  " + Pad("digit [SECS] [EXPECTED]") + "wait for the next digit heard (EXPECTED, if given)");
    ui_.Print("  " + Pad("tones [on|off]") + "show or set whether calls are watched for tones (busy, fax...)");
    ui_.Print("  " + Pad("history [N]") + "the last N calls (" + std::to_string(kDefaultHistoryCalls).c_str() +
              " if not given), newest first");
    ui_.Print("  " + Pad("history --csv FILE") + "write every call to FILE, a new file, as CSV");
    ui_.Print("  " + Pad("log clear") + "empty the log");
    ui_.Print("  " + Pad("log save FILE") + "write the log to FILE, a new file, time stamps included when shown");
    ui_.Print("  " + Pad("log timestamps [on|off]") + "show or set whether log lines show their time in front");
    ui_.Print("  " + Pad("help") + "this list");
    ui_.Print("  " + Pad("quit") + "save the settings and leave (end of input does the same)");
    ui_.Print("While play or record runs, the lines after it run at once (stop, hangup, wav...); a wait");
    ui_.Print("holds the lines after it, not the sound; play, record, open and call wait for it to end.");
  }

  // Form code that waits with the queue served is on the stack: Play or
  // Record (or a prompt, or a script's open or call).
  bool CommandRunning() const { return form_ && (form_->BusyDepth() > 0 || scriptCommands_.Depth() > 0); }

  // Commands that would themselves wait: run inside Play or Record, they
  // would keep it from returning until they end, and its result line would
  // come after theirs; so they, and the lines after them, wait for it.
  static bool MustWaitForRunningCommand(const AnsiString& line) {
    if (IsCommentOrBlank(line)) return false;
    const AnsiString word = SplitCommand(line).word;
    return word == "play" || word == "record" || word == "open" || word == "call" || word == "gather" ||
           word == "digit";
  }

  bool LinesHeld() const { return holdDepth_ > 0 || pendingWait_ || heldBehindCommand_; }

  void ReleaseLinesIfFree() {
    if (LinesHeld()) return;
    for (; deferredLines_ > 0; --deferredLines_) PostMessage(doorbell_, WM_CONSOLE_LINE, 0, 0);
  }

  // After a command's click or script step has returned. While an outer
  // one still runs, nothing is over yet.
  void CommandReturned() {
    if (CommandRunning()) return;
    if (pendingWait_) {
      // The sound has ended, the wait has not: from here it waits as any
      // other wait does, for the rest of its time.
      const PendingWait wait = *pendingWait_;
      EndPendingWait();
      WaitForLogLineUntil(wait.pattern, wait.seconds, wait.deadline);
    }
    heldBehindCommand_ = false;
    ReleaseLinesIfFree();
  }

  static AnsiString Pad(AnsiString text) {
    text.resize(std::max<std::size_t>(text.size() + 1, 18), ' ');
    return text;
  }

  void Press(const char* name) {
    TBitBtn* button = FindControl<TBitBtn>(*form_, name);
    if (!button) {
      ui_.Print(AnsiString("This window has no button ") + name + ".");
      return;
    }
    {
      std::optional<TDepthCount::Enter> recording;
      if (AnsiString(name) == kRecordButton) recording.emplace(recordings_);
      form_->ClickButton(*button);
    }
    CommandReturned();
    CloseIfPending();
  }

  void Edit(const EditCommand& command, const AnsiString& argument) {
    TEdit* edit = FindControl<TEdit>(*form_, command.edit);
    if (!edit) {
      ui_.Print(AnsiString("This window has no field ") + command.edit + ".");
      return;
    }
    if (argument == "-") {
      edit->Text.clear();
    } else if (!argument.empty()) {
      edit->Text = argument;
    }
    ui_.Print(AnsiString(command.word) + ": " + edit->Text);
  }

  const EventLabels* EventBeingLogged() const {
    const auto* target = dynamic_cast<const TScriptTarget*>(form_.get());
    return target ? target->EventBeingLogged() : nullptr;
  }

  TScriptTarget* ScriptTarget(const AnsiString& word) {
    auto* target = dynamic_cast<TScriptTarget*>(form_.get());
    if (!target) {
      ui_.Print(word + ": this window takes no device or number from a script.");
      Fail(kConsoleCommandNotUnderstood);
    }
    return target;
  }

  void OpenDeviceNumber(unsigned long device) {
    TScriptTarget* target = ScriptTarget("open");
    if (!target) return;
    bool opened = false;
    {
      TDepthCount::Enter running(scriptCommands_);
      try {
        opened = target->OpenDeviceNumber(device);
      } catch (const std::exception& e) {
        ShowException(e);
      }
    }
    if (!opened) {
      ui_.Print(AnsiString("open: device ") + std::to_string(device).c_str() + " was not opened.");
      Fail(kConsoleCommandFailed);
    }
    CommandReturned();
    CloseIfPending();
  }

  void CallNumber(const AnsiString& number) {
    TScriptTarget* target = ScriptTarget("call");
    if (!target) return;
    {
      TDepthCount::Enter running(scriptCommands_);
      try {
        target->CallNumber(number);
      } catch (const std::exception& e) {
        ShowException(e);
      }
    }
    CommandReturned();
    CloseIfPending();
  }

  void SendDigits(const AnsiString& digits) {
    TScriptTarget* target = ScriptTarget("digits");
    if (!target) return;
    // The line's refusal is in the log already.
    if (!target->SendDigitsNow(digits)) Fail(kConsoleCommandFailed);
  }

  TLogHistoryTarget* Records(const AnsiString& word) {
    auto* target = dynamic_cast<TLogHistoryTarget*>(form_.get());
    if (!target) {
      ui_.Print(word + ": this window keeps no log or call history of its own.");
      Fail(kConsoleCommandNotUnderstood);
    }
    return target;
  }

  static constexpr std::size_t kDefaultHistoryCalls = 10;
  static constexpr std::size_t kMostHistoryCalls = 100000;

  void History(const AnsiString& argument) {
    TLogHistoryTarget* target = Records("history");
    if (!target) return;
    const CommandSplit split = SplitCommand(argument);
    std::size_t count = kDefaultHistoryCalls;
    const bool csv = split.word == "--csv";
    if (csv) {
      if (split.arguments.empty()) {
        ui_.Print("history: --csv needs the FILE to write.");
        return Fail(kConsoleCommandNotUnderstood);
      }
    } else if (!argument.empty()) {
      const std::string& text = argument;
      const bool digits = text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 6;
      count = digits ? std::stoul(text) : 0;
      if (count == 0 || count > kMostHistoryCalls) {
        ui_.Print("history: N is a number of calls from 1 to " + AnsiString(std::to_string(kMostHistoryCalls)) +
                  ", not '" + HarmlessText(text) + "'.");
        return Fail(kConsoleCommandNotUnderstood);
      }
    }
    history::CallStore* store = target->CallHistory();
    if (!store) {
      ui_.Print("history: the call history is unavailable; the log says why.");
      return Fail(kConsoleCommandFailed);
    }
    try {
      // What is shown or written is on the disk: a bench killed right after
      // still has it.
      store->Flush();
      if (csv) return ExportHistory(*store, split.arguments);
      const std::vector<history::CallRecord> calls = store->Last(count);
      if (calls.empty()) ui_.Print("history: no calls yet.");
      for (const history::CallRecord& call : calls) ui_.Print(CallHistoryLine(call));
    } catch (const std::exception& e) {
      ui_.Print("history: the call history cannot be read: " + HarmlessText(e.what()));
      Fail(kConsoleCommandFailed);
    }
  }

  void ExportHistory(history::CallStore& store, const AnsiString& file) {
    const AnsiString shown = HarmlessText(file);
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
      ui_.Print("history: " + shown + " exists already; it is not replaced.");
      return Fail(kConsoleCommandFailed);
    }
    try {
      store.ExportCsv(file);
    } catch (const std::exception& e) {
      ui_.Print("history: cannot write " + shown + ": " + HarmlessText(e.what()));
      return Fail(kConsoleCommandFailed);
    }
    ui_.Print("history: written to " + shown);
  }

  void Log(const AnsiString& argument) {
    TLogHistoryTarget* target = Records("log");
    if (!target) return;
    const CommandSplit split = SplitCommand(argument);
    if (split.word == "clear" && split.arguments.empty()) {
      target->ClearLog();
      return ui_.Print("log: cleared");
    }
    if (split.word == "save" && !split.arguments.empty()) {
      AnsiString error;
      if (target->SaveLog(split.arguments, &error)) return ui_.Print("log: saved to " + HarmlessText(split.arguments));
      ui_.Print("log: not saved: " + HarmlessText(error));
      return Fail(kConsoleCommandFailed);
    }
    if (split.word == "timestamps" &&
        (split.arguments.empty() || split.arguments == "on" || split.arguments == "off")) {
      if (!split.arguments.empty()) target->SetLogTimestamps(split.arguments == "on");
      return ui_.Print(AnsiString("log timestamps: ") + (target->LogTimestamps() ? "on" : "off"));
    }
    ui_.Print("log: give 'clear', 'save FILE' or 'timestamps [on|off]'.");
    Fail(kConsoleCommandNotUnderstood);
  }

  void WatchTones(std::optional<bool> on) {
    TScriptTarget* target = ScriptTarget("tones");
    if (!target) return;
    if (on) target->SetWatchTones(*on);
    ui_.Print(AnsiString("tones: ") + (target->WatchesTones() ? "on" : "off"));
  }

  // Gathers as the line does, with the line's own timeouts; the face's
  // deadline only guards against a line that never reports the end. The
  // queue is served meanwhile, so the digits' own lines are logged as they
  // come.
  void GatherDigits(const ScriptCommand& command) {
    using namespace std::chrono;
    const AnsiString& word = command.text;
    TScriptTarget* target = ScriptTarget(word);
    if (!target) return;
    const int timeoutMs = static_cast<int>(std::lround(command.seconds * 1000));
    const std::optional<unsigned> ticket = target->GatherDigitsNow(command.count, command.termination, timeoutMs);
    if (!ticket) {
      ui_.Print(word + ": the line did not start gathering digits.");
      return Fail(kConsoleCommandFailed);
    }
    const double bound = std::min(command.seconds * (command.count + 1) + 2, kMaxWaitSeconds);
    const steady_clock::time_point deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(bound));
    HoldLines hold(*this);
    std::optional<GatheredDigits> outcome;
    for (;;) {
      if (terminating_ || !form_) return;
      target = dynamic_cast<TScriptTarget*>(form_.get());
      if (!target) return;
      outcome = target->GatheringOutcome(*ticket);
      if (outcome) break;
      const steady_clock::duration left = deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) {
        target->CancelGatheringNow();
        ui_.Print(word + ": the line did not end the gathering within " + SecondsText(bound) + " s");
        return Fail(kConsoleCommandFailed);
      }
      ServeOne(0, static_cast<DWORD>(ceil<milliseconds>(left).count()));
    }
    if (outcome->digits.empty()) {
      ui_.Print(word + ": gathered " + GatheredDigitsText(outcome->digits, outcome->termination));
      return Fail(kConsoleCommandFailed);
    }
    if (command.expected && outcome->digits != *command.expected) {
      ui_.Print(word + ": expected " + *command.expected + " but gathered " +
                GatheredDigitsText(outcome->digits, outcome->termination));
      return Fail(kConsoleCommandFailed);
    }
  }

  void WaitForLogLine(const LogPattern& pattern, double seconds) {
    using namespace std::chrono;
    const steady_clock::time_point deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    if (!CommandRunning()) return WaitForLogLineUntil(pattern, seconds, deadline);
    // Inside Play or Record: a wait here would keep the command from
    // returning (its own result line among what could never come). So the
    // wait holds only the lines after it, and the command goes on.
    if (log_.Take(pattern)) return;
    pendingWait_ = PendingWait{pattern, seconds, deadline};
    alarm_->Set(deadline);
  }

  // The log's lines come from the line's messages, which the workers hand
  // to this thread; so the wait is spent serving them, not sleeping.
  void WaitForLogLineUntil(const LogPattern& pattern, double seconds, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    HoldLines hold(*this);
    while (!log_.Take(pattern)) {
      // Ended by a signal: the close is what matters now, not the wait.
      if (terminating_) return;
      const steady_clock::duration left = deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) return WaitTimedOut(pattern, seconds);
      ServeOne(0, static_cast<DWORD>(ceil<milliseconds>(left).count()));
    }
  }

  void WaitTimedOut(const LogPattern& pattern, double seconds) {
    ui_.Print(AnsiString(pattern.event ? "event" : "wait") + ": timed out after " + SecondsText(seconds) +
              " s waiting for " + pattern.Description());
    log_.PassAll();
    Fail(kConsoleCommandFailed);
  }

  void EndPendingWait() {
    pendingWait_.reset();
    alarm_->Cancel();
    ReleaseLinesIfFree();
  }

  void TimeOutPendingWait() {
    const PendingWait wait = *pendingWait_;
    EndPendingWait();
    WaitTimedOut(wait.pattern, wait.seconds);
  }

  void Fail(int status) {
    if (!options_.stopOnFailure || failed_) return;
    failed_ = true;
    failureStatus_ = status;
    StopRunningRecording();
    RequestClose(true);
  }

  // The close waits for a running command, and a recording ends only when
  // asked (or at its maximum time, minutes away): a run that is being ended
  // leaves nobody to ask, so the face does. A playing sound plays out.
  void StopRunningRecording() {
    if (recordings_.Depth() == 0) return;
    PressStopRecording(*form_);
  }

  // Closing waits for a running command, as the window does: a quit typed
  // while Record waits is carried out when Record has returned.
  // Form code is on the stack: a click, or a handler of some other message
  // that serves the queue while it waits (this line's own dispatch aside).
  bool FormCodeRunning() const {
    return form_ &&
           (form_->BusyDepth() > 0 || scriptCommands_.Depth() > 0 || platform::DispatchDepth() > lineDepth_.Depth());
  }

  void RequestClose(bool endOfInput) {
    const bool wasPending = closing_.Pending();
    if (closing_.Request(endOfInput)) return Close(closing_.Forced());
    if (!wasPending) ui_.Print("Closing when the running command has finished.");
  }

  void CloseIfPending() {
    if (form_ && closing_.TakeDue()) Close(closing_.Forced());
  }

  // At the end of input nobody is left to type another quit, so a form that
  // refuses to close is destroyed all the same.
  void Close(bool force) {
    if (!form_->CloseQuery() && !force) {
      ui_.Print("The window did not agree to close.");
      return;
    }
    // Last observer first, as the lists expect.
    while (!watched_.empty()) watched_.pop_back();
    form_.reset();
  }

  void WatchMemos() {
    for (TControl* control : form_->Controls()) {
      auto* memo = dynamic_cast<TMemo*>(control);
      if (!memo) continue;
      TStrings* lines = &memo->Lines;
      auto printed = std::make_shared<int>(lines->Count());
      watched_.push_back(std::make_unique<TStringsObserver>(*lines, [this, memo, lines, printed] {
        if (lines->Count() < *printed) *printed = 0;
        for (; *printed < lines->Count(); ++*printed) {
          // Shown with its time stamp, if any; waited for by its own text.
          ui_.Print(memo->ShownLine(*printed));
          // Only the line being added now can be the event's.
          const EventLabels* labels = *printed + 1 == lines->Count() ? EventBeingLogged() : nullptr;
          log_.Add(lines->Strings(*printed), labels ? *labels : EventLabels{});
        }
        if (pendingWait_ && log_.Take(pendingWait_->pattern)) EndPendingWait();
        // Standard output is this face's log: every line is there already,
        // and what a wait can still take is in log_. Keeping the memo's copy
        // too would grow a bench left running for days without a bound.
        if (lines->Count() > kMemoLinesKept) {
          lines->Clear();
          *printed = 0;
        }
      }));
    }
  }

  // The answer to a prompt or dialog: the next input line. While it waits,
  // the main thread goes on serving calls from workers and the queue's
  // messages, as a modal dialog's loop does; lines arriving meanwhile are
  // kept for after the prompt. Once the program is being ended by a signal
  // nobody is expected to answer: the prompt is cancelled, so the command
  // returns and the close can go ahead.
  std::optional<AnsiString> ReadPromptLine() {
    HoldLines hold(*this);
    std::optional<AnsiString> answer;
    while (!terminating_) {
      AnsiString line;
      const InputLines::Next next = input_->Take(line);
      if (next == InputLines::Next::Line) {
        answer = line;
        break;
      }
      if (next == InputLines::Next::End) break;
      ServeOne(input_->Ready(), INFINITE);
    }
    return answer;
  }

  // Serves one call from a worker or one queued message, or waits up to
  // `timeout` for one, or for `input` when given (which it leaves alone).
  void ServeOne(HANDLE input, DWORD timeout) {
    HANDLE handles[3] = {platform::SyncEvent(), platform::QueueEventForCurrentThread(), input};
    const DWORD woke = WaitForMultipleObjects(input ? 3 : 2, handles, FALSE, timeout);
    try {
      if (woke == WAIT_OBJECT_0) {
        platform::CheckSynchronize();
      } else if (woke == WAIT_OBJECT_0 + 1) {
        DispatchOne();
      }
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }

  // While a prompt or a wait is on, input lines are kept for after it.
  class HoldLines {
   public:
    explicit HoldLines(ConsoleFace& face) : face_(face) { ++face_.holdDepth_; }
    ~HoldLines() {
      if (--face_.holdDepth_ > 0) return;
      face_.ReleaseLinesIfFree();
      if (face_.quitDeferred_) {
        face_.quitDeferred_ = false;
        PostQuitMessage(0);
      }
    }
    HoldLines(const HoldLines&) = delete;
    HoldLines& operator=(const HoldLines&) = delete;

   private:
    ConsoleFace& face_;
  };

  void DispatchOne() {
    MSG msg;
    if (!PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) return;
    if (msg.message == WM_QUIT) {
      quitDeferred_ = true;
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }

  std::istream& stream_;
  TConsoleUI& ui_;
  ConsoleFaceOptions options_;
  std::shared_ptr<InputLines> input_ = std::make_shared<InputLines>();
  HWND doorbell_ = 0;
  std::unique_ptr<TCustomForm> form_;
  std::vector<std::unique_ptr<TStringsObserver>> watched_;
  int holdDepth_ = 0;
  int deferredLines_ = 0;
  // A wait begun inside Play or Record, holding the lines after it.
  struct PendingWait {
    LogPattern pattern;
    double seconds;
    std::chrono::steady_clock::time_point deadline;
  };
  std::optional<PendingWait> pendingWait_;
  std::optional<ConsoleAlarm> alarm_;
  // A line that must wait for the running Play or Record was put back.
  bool heldBehindCommand_ = false;
  bool quitDeferred_ = false;
  bool endOfInput_ = false;
  bool terminating_ = false;
  TDepthCount lineDepth_;       // input lines being handled, nested ones included
  TDepthCount scriptCommands_;  // open and call with their argument, while they run
  TDepthCount recordings_;      // record commands running
  WaitedLogLines log_;          // the memo lines printed that a wait can still take
  bool failed_ = false;
  int failureStatus_ = 0;
  TCloseDeferral closing_{[this] { return FormCodeRunning(); }};
};

}  // namespace

int RunConsoleFace(std::istream& input, const std::function<std::unique_ptr<TCustomForm>()>& createMainForm,
                   ConsoleFaceOptions options) {
  auto ui = std::make_unique<TConsoleUI>();
  TConsoleUI& console = *ui;
  std::unique_ptr<TUserInteraction> previous = platform::SetUI(std::move(ui));
  int status = 0;
  {
    ConsoleFace face(input, console, options);
    status = face.Run(createMainForm);
  }
  platform::SetUI(std::move(previous));
  return status;
}
