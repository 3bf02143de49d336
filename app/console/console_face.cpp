#include "app/console/console_face.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/console/console_face_alarm.h"
#include "app/console/console_face_device_list.h"
#include "app/console/console_face_input.h"
#include "app/script/command_interpreter.h"
#include "app/script/script_report.h"
#include "app/script/script_target.h"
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

class ConsoleFace final : public CommandHost {
 public:
  ConsoleFace(std::istream& stream, TConsoleUI& ui, ConsoleFaceOptions options)
      : stream_(stream),
        ui_(ui),
        options_(options),
        report_(options_.report ? std::make_unique<ScriptReport>(options_.reportName) : nullptr) {}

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
    return WriteReport(signal ? platform::ExitStatusForSignal(signal) : failureStatus_);
  }

 private:
  // Written once the form has gone, so every line and step is in it.
  int WriteReport(int status) {
    if (!report_) return status;
    AnsiString error;
    if (report_->Write(*options_.report, error)) return status;
    std::cerr << "telmora: the report was not written: " << HarmlessText(error) << std::endl;
    return status == 0 ? kCommandFailed : status;
  }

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
        if (CommandRunning() && CommandInterpreter::WaitsForRunningCommand(line)) {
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
    if (failed_) return;
    interpreter_.Run(raw);
  }

  // What the interpreter asks of this face.
  TCustomForm* Form() override { return form_.get(); }
  void Print(const AnsiString& line) override { ui_.Print(line); }
  void ServeOnce(DWORD timeoutMs) override { ServeOne(0, timeoutMs); }
  bool Ending() const override { return terminating_; }
  void HoldLines() override { ++holdDepth_; }
  void ReleaseLines() override {
    if (--holdDepth_ > 0) return;
    ReleaseLinesIfFree();
    if (quitDeferred_) {
      quitDeferred_ = false;
      PostQuitMessage(0);
    }
  }
  void Quit() override { RequestClose(false); }

  void Click(TBitBtn& button, bool records) override {
    {
      std::optional<TDepthCount::Enter> recording;
      if (records) recording.emplace(recordings_);
      form_->ClickButton(button);
    }
    CommandReturned();
    CloseIfPending();
  }

  void RunStep(const std::function<void()>& step) override {
    TDepthCount::Enter running(scriptCommands_);
    step();
  }

  void StepReturned() override {
    CommandReturned();
    CloseIfPending();
  }

  void HoldWaitBesideCommand(const LogWait& wait) override {
    pendingWait_ = wait;
    alarm_->Set(wait.deadline);
  }

  // Form code that waits with the queue served is on the stack: Play or
  // Record (or a prompt, or a script's open or call).
  bool CommandRunning() const override { return form_ && (form_->BusyDepth() > 0 || scriptCommands_.Depth() > 0); }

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
      const LogWait wait = *pendingWait_;
      EndPendingWait();
      interpreter_.WaitOn(wait);
    }
    heldBehindCommand_ = false;
    ReleaseLinesIfFree();
  }

  const EventLabels* EventBeingLogged() const {
    const auto* target = dynamic_cast<const TScriptTarget*>(form_.get());
    return target ? target->EventBeingLogged() : nullptr;
  }

  void EndPendingWait() {
    pendingWait_.reset();
    alarm_->Cancel();
    ReleaseLinesIfFree();
  }

  void TimeOutPendingWait() {
    const LogWait wait = *pendingWait_;
    EndPendingWait();
    interpreter_.WaitTimedOut(wait);
  }

  void Fail(int status) override {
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
          const AnsiString shown = memo->ShownLine(*printed);
          ui_.Print(shown);
          // Only the line being added now can be the event's.
          const EventLabels* labels = *printed + 1 == lines->Count() ? EventBeingLogged() : nullptr;
          interpreter_.LogLineShown(shown, lines->Strings(*printed), labels ? *labels : EventLabels{});
        }
        if (pendingWait_ && interpreter_.TakeLogLine(pendingWait_->pattern)) {
          const LogWait wait = *pendingWait_;
          EndPendingWait();
          interpreter_.WaitMet(wait);
        }
        // Standard output is this face's log: every line is there already,
        // and what a wait can still take is the interpreter's. Keeping the memo's copy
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
    Hold hold(*this);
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

  // While a prompt is on, input lines are kept for after it.
  class Hold {
   public:
    explicit Hold(ConsoleFace& face) : face_(face) { face_.HoldLines(); }
    ~Hold() { face_.ReleaseLines(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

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
  std::unique_ptr<ScriptReport> report_;
  std::shared_ptr<InputLines> input_ = std::make_shared<InputLines>();
  HWND doorbell_ = 0;
  std::unique_ptr<TCustomForm> form_;
  std::vector<std::unique_ptr<TStringsObserver>> watched_;
  int holdDepth_ = 0;
  int deferredLines_ = 0;
  // A wait begun inside Play or Record, holding the lines after it.
  std::optional<LogWait> pendingWait_;
  std::optional<ConsoleAlarm> alarm_;
  // A line that must wait for the running Play or Record was put back.
  bool heldBehindCommand_ = false;
  bool quitDeferred_ = false;
  bool endOfInput_ = false;
  bool terminating_ = false;
  TDepthCount lineDepth_;       // input lines being handled, nested ones included
  TDepthCount scriptCommands_;  // open and call with their argument, while they run
  TDepthCount recordings_;      // record commands running
  bool failed_ = false;
  int failureStatus_ = 0;
  TCloseDeferral closing_{[this] { return FormCodeRunning(); }};
  CommandInterpreter interpreter_{*this, report_.get()};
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
