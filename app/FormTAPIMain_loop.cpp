// A loop test: call a far end that sends back what it hears, play a
// reference into the call while recording it, hang up, and judge what came
// back. The call goes through the window's own call and hangup paths, so
// its events show in the log as any call's do; the verdict is one more line.
#include <chrono>
#include <map>

#include "app/FormTAPIMain.h"
#include "app/checks/loop_capture.h"
#include "app/checks/loop_reference.h"
#include "app/checks/loop_test_line.h"
#include "app/checks/loop_test_request.h"
#include "app/operator_commands.h"
#include "platform/classlib/harmless_text.h"
#include "platform/os/kernel.h"

namespace {

// What the window is told of the calls while the test runs, so the test
// waits on the same events the log shows.
class LoopCallWatcher : public TCallWatcher {
 public:
  void CallDialled(const AnsiString&, bool accepted) override { accepted_ = accepted; }
  void CallStateChanged(HCALL hCall, DWORD state, DWORD, const LINECALLINFO*) override { states_[hCall] = state; }

  bool Accepted() const { return accepted_; }
  // The last state told for the call; 0 before any.
  DWORD State(HCALL hCall) const {
    const auto it = states_.find(hCall);
    return it == states_.end() ? 0 : it->second;
  }

 private:
  bool accepted_ = false;
  std::map<HCALL, DWORD> states_;
};

bool Ended(DWORD state) {
  return state == LINECALLSTATE_IDLE || state == LINECALLSTATE_DISCONNECTED || state == LINECALLSTATE_BUSY;
}

const char* StateName(DWORD state) {
  switch (state) {
    case LINECALLSTATE_BUSY:
      return "the far end is busy";
    case LINECALLSTATE_DISCONNECTED:
      return "the far end did not take the call";
    default:
      return "the call ended before it was answered";
  }
}

// A call on the line that is not over: a loop test would take it over.
bool CallOnLine(HCALL hCall) {
  if (hCall == 0) return false;
  alignas(LINECALLSTATUS) unsigned char bytes[1024] = {};
  auto* status = reinterpret_cast<LINECALLSTATUS*>(bytes);
  status->dwTotalSize = sizeof bytes;
  return lineGetCallStatus(hCall, status) == 0 && status->dwCallState != LINECALLSTATE_IDLE;
}

}  // namespace

CheckOutcome TForm1::RunLoopTestNow(const AnsiString& arguments) {
  std::string error;
  const std::optional<checks::LoopTestRequest> request = checks::ParseLoopTestRequest(arguments, error);
  if (!request) return {false, "", HarmlessText(error)};
  if (loopTestRunning_) return {false, "", "a loop test is already running"};
  if (mkTAPI->Line1() == 0) return {false, "", "no line is open"};
  if (CallOnLine(CurrentCall())) return {false, "", "a call is already on the line"};
  const std::optional<std::vector<std::int16_t>> reference = checks::LoopReference(request->reference, error);
  if (!reference) return {false, "", HarmlessText("cannot play " + request->reference + ": " + error)};

  loopTestRunning_ = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{loopTestRunning_};
  LoopCallWatcher watcher;
  AddCallWatcher(watcher);
  struct Unwatch {
    TForm1& form;
    TCallWatcher& watcher;
    ~Unwatch() { form.RemoveCallWatcher(watcher); }
  } unwatch{*this, watcher};
  // Until the line says which call it placed, the window's current call
  // may still name the one before.
  hCurrentCall = 0;

  const auto serve = [this] { mkTAPI->ProcessMessages(); };
  const auto waitFor = [&](auto done) {
    const HANDLE queue = platform::QueueEventForCurrentThread();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopTestBoundMs());
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      WaitForSingleObject(queue, static_cast<DWORD>(std::min<long long>(left, 100)));
      serve();
    }
    return true;
  };
  const auto state = [&] { return watcher.State(CurrentCall()); };
  const auto hangUp = [&] {
    if (CurrentCall() == 0 || state() == LINECALLSTATE_IDLE) return;
    HangupCallCommand(*mkTAPI, CurrentCall());
    waitFor([&] { return state() == LINECALLSTATE_IDLE; });
  };
  const auto fail = [&](const std::string& why) -> CheckOutcome {
    const AnsiString failure = HarmlessText(why);
    memoTAPI->Lines.Add(checks::LoopTestLine("", failure));
    return {false, "", failure};
  };

  CallNumber(request->address);
  // A refused request has its reason in the log already.
  if (!watcher.Accepted()) return fail("the line did not place the call");
  if (!waitFor([&] { return state() == LINECALLSTATE_CONNECTED || Ended(state()); })) {
    hangUp();
    return fail("the far end did not answer within " + std::to_string(LoopTestBoundMs() / 1000) + " s");
  }
  if (state() != LINECALLSTATE_CONNECTED) {
    const std::string why = StateName(state());
    hangUp();
    return fail(why);
  }

  const HLINE line = mkTAPI->Line2() != 0 ? mkTAPI->Line2() : mkTAPI->Line1();
  const checks::LoopCaptureResult capture = checks::LoopCapture(line, CurrentCall(), *reference, {1500, serve});
  hangUp();
  if (capture.recorded.empty()) return fail(capture.error);

  const audio::compare::Report report =
      audio::compare::Compare(checks::LineSignal(*reference), checks::LineSignal(capture.recorded));
  std::vector<std::string> misses = audio::compare::Misses(report, request->thresholds);
  // Not found misses nothing when no threshold was given; a loop test
  // whose sound never came back has still failed.
  if (!report.found && misses.empty()) misses.push_back("nothing came back");
  const std::string figures = checks::LoopFigures(report);
  const AnsiString why = HarmlessText(checks::LoopMisses(misses, capture.error));
  memoTAPI->Lines.Add(checks::LoopTestLine(figures, why));
  // The loop's call has ended: its record is the last, and keeps the figures.
  history::CallRecord::Check kept;
  kept.kind = "loop";
  kept.reference = request->reference;
  kept.passed = why.empty();
  kept.figures = figures;
  kept.misses = why;
  historyKeeper_.AddCheck(std::move(kept));
  return {why.empty(), figures, why};
}
