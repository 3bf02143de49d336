// A script's check of the call's audio: what the simulated far end heard on
// the open line, or the last recording, against a reference file. Runs on
// the main thread and inline: minutes of audio compare in well under a
// second, and the script waits for the outcome anyway.
#include "app/FormTAPIMain.h"
#include "app/checks/call_check.h"
#include "app/event_log_lines.h"
#include "telephony/sim/sim_control.h"

namespace {

// A recording's path in a reason: the field it came from may name any path.
constexpr std::size_t kShownPathBytes = 300;

// The audio a check judges, or why there is none.
struct CheckedAudio {
  std::optional<audio::compare::Signal> signal;
  std::string missing;
};

CheckedAudio HeardOn(unsigned long device) {
  if (device == kNoTapiDevice) return {std::nullopt, "no line is open, so no far end has heard anything"};
  try {
    const telephony::sim::Control::HeardAudio heard = telephony::sim::Control::Heard(static_cast<DWORD>(device));
    return {checks::LineSignal(heard.samples, heard.rate), {}};
  } catch (const telephony::sim::CommandRefused& refused) {
    return {std::nullopt, refused.what()};
  }
}

CheckedAudio Recorded(const AnsiString& file) {
  if (file.empty()) return {std::nullopt, "no recording has been made yet"};
  std::string error;
  std::optional<audio::compare::Signal> signal = audio::compare::ReadWav(file, error);
  if (!signal)
    return {std::nullopt, "the recording " + BoundedText(file, kShownPathBytes) + " cannot be read: " + error};
  return {std::move(signal), {}};
}

}  // namespace

CheckOutcome TForm1::RunCheckNow(const AnsiString& arguments) {
  std::string error;
  const std::optional<checks::CheckRequest> request = checks::ParseCheckRequest(arguments, error);
  checks::CheckResult result;
  std::optional<checks::CheckKind> kind;
  if (!request) {
    result = checks::CheckNotRun(error);
  } else {
    kind = request->kind;
    const CheckedAudio audio =
        request->kind == checks::CheckKind::Heard ? HeardOn(mkTAPI->OpenDeviceID()) : Recorded(lastRecording_);
    result = audio.signal ? checks::RunCallCheck(*request, *audio.signal) : checks::CheckNotRun(audio.missing);
  }
  memoTAPI->Lines.Add(checks::CheckLogLine(kind, result));
  // Only a comparison has figures to keep; a check that could not run is
  // the script's mistake, and the log has it.
  if (result.compared) {
    history::CallRecord::Check kept;
    kept.kind = checks::CheckKindName(request->kind);
    kept.reference = request->reference;
    kept.passed = result.passed;
    kept.figures = result.figures;
    kept.misses = result.failure;
    historyKeeper_.AddCheck(std::move(kept));
  }
  return {result.passed, result.figures, result.failure};
}
