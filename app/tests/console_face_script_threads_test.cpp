// The console face running a script: wait follows the log, open and call
// take their device and number outright, and unattended input stops at the
// first failure with its status, closing the form as the end of input does.
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "app/registry_access.h"
#include "app/script/script_target.h"
#include "app/tests/call_sounds.h"
#include "app/tests/readme_script.h"
#include "app/tests/report_cases.h"
#include "platform/classlib/thread.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/config.h"
#include "telephony/sim/sim_control.h"
#include "telephony/sim/wave_file.h"

using telephony::sim::Control;

namespace {

using Log = std::vector<std::string>;

// Adds one memo line from a worker thread, handed to the main thread the
// way the line's messages are; the line appears only if the main thread
// serves the hand-over.
class LateLine : public TThread {
 public:
  LateLine(TMemo& memo, AnsiString text) : TThread(true), memo_(memo), text_(std::move(text)) { Resume(); }
  ~LateLine() override { TerminateAndWait(); }

 protected:
  void Execute() override {
    Synchronize([this] { memo_.Lines.Add(text_); });
  }

 private:
  TMemo& memo_;
  AnsiString text_;
};

// Ends a gathering from a worker thread, handed to the main thread as the
// line's messages are: the outcome is there only if the main thread serves
// the hand-over while the script waits for it.
class LateOutcome : public TThread {
 public:
  LateOutcome(std::function<void()> deliver) : TThread(true), deliver_(std::move(deliver)) { Resume(); }
  ~LateOutcome() override { TerminateAndWait(); }

 protected:
  void Execute() override { Synchronize(deliver_); }

 private:
  std::function<void()> deliver_;
};

// A form that takes a device and number from a script and logs what it is
// asked. Calling a number puts "dialled NUMBER" in the memo at once, and
// "late NUMBER" from a worker. Each gathering ends, from a worker, with the
// next of `gathered`; once they are used up, gatherings never end. Sending
// the digit 0 is refused.
class ScriptProbe : public TForm, public TScriptTarget {
 public:
  explicit ScriptProbe(Log& log) : TForm(nullptr), log_(log) {
    Caption = "Probe";
    for (const char* name : {"bbtnOpenTAPI", "bbtnAnswerTAPI"}) {
      auto* b = new TBitBtn(this);
      b->Name = name;
      b->OnClick = TNotifyEvent::FromCallable([this, name](TObject*) { log_.push_back(name); });
    }
    memo = new TMemo(this);
    memo->Name = "memoTAPI";
    OnCloseQuery = TCloseQueryEvent::FromCallable([this](TObject*, bool&) { log_.push_back("close query"); });
  }
  ~ScriptProbe() override { log_.push_back("destroyed"); }

  bool OpenDeviceNumber(unsigned long deviceId) override {
    log_.push_back("open " + std::to_string(deviceId));
    if (deviceId == 9) throw EAbort("no such device");
    return deviceId < 5;
  }
  void CallNumber(const AnsiString& number) override {
    log_.push_back("call " + number);
    if (number == "ctrl-c") std::raise(SIGINT);
    memo->Lines.Add("dialled " + number);
    late_ = std::make_unique<LateLine>(*memo, "late " + number);
  }

  bool SendDigitsNow(const AnsiString& digits) override {
    log_.push_back("digits " + digits);
    return digits != "0";
  }
  std::optional<unsigned> GatherDigitsNow(int count, const AnsiString& termination, int timeoutMs) override {
    log_.push_back("gather " + std::to_string(count) + " [" + termination + "] " + std::to_string(timeoutMs));
    const unsigned ticket = ++tickets_;
    if (!gathered.empty()) {
      GatheredDigits outcome = gathered.front();
      gathered.pop_front();
      lateOutcome_ = std::make_unique<LateOutcome>([this, ticket, outcome] { outcomes_[ticket] = outcome; });
    }
    return ticket;
  }
  std::optional<GatheredDigits> GatheringOutcome(unsigned ticket) override {
    const auto it = outcomes_.find(ticket);
    if (it == outcomes_.end()) return std::nullopt;
    return it->second;
  }
  void CancelGatheringNow() override { log_.push_back("cancel"); }
  // Passes a reference named good, fails any other.
  CheckOutcome RunCheckNow(const AnsiString& arguments) override {
    log_.push_back("check " + arguments);
    if (arguments.find("good") != AnsiString::npos) return {true, "figures", ""};
    return {false, "figures", "the reference differs"};
  }
  void SetWatchTones(bool watch) override { tones_ = watch; }
  bool WatchesTones() const override { return tones_; }

  TMemo* memo;
  std::deque<GatheredDigits> gathered;

 private:
  Log& log_;
  std::unique_ptr<LateLine> late_;
  std::unique_ptr<LateOutcome> lateOutcome_;
  unsigned tickets_ = 0;
  std::map<unsigned, GatheredDigits> outcomes_;
  bool tones_ = false;
};

struct ScriptRun {
  int status;
  std::string out;
};

ScriptRun RunScript(const std::string& script, Log& log, bool stopOnFailure = true,
                    std::deque<GatheredDigits> gathered = {}, std::optional<std::string> report = {}) {
  std::istringstream input(script);
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(input,
                                    [&] {
                                      auto probe = std::make_unique<ScriptProbe>(log);
                                      probe->gathered = gathered;
                                      return probe;
                                    },
                                    {.stopOnFailure = stopOnFailure, .report = report});
  return {status, testing::internal::GetCapturedStdout()};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ConsoleScript, RunsToTheEndOrStopsAtTheFirstFailureWithItsStatus) {
  const struct {
    const char* script;
    int status;
    Log log;  // what the form was asked, up to its close
    const char* says = "";
  } cases[] = {
      {"# a comment\n\n  open 3\ncall 555\nwait \"dialled 555\"\nwait \"late 555\" 10\nanswer\n",
       0,
       {"open 3", "call 555", "bbtnAnswerTAPI"}},
      // A line that came before its wait counts, but only for one wait.
      {"call 1\nwait dialled 0\nwait dialled 0\nanswer\n",
       1,
       {"call 1"},
       "wait: timed out after 0 s waiting for \"dialled\""},
      {"wait never 0.2\nanswer\n", 1, {}, "wait: timed out after 0.2 s waiting for \"never\""},
      {"open 7\nanswer\n", 1, {"open 7"}, "open: device 7 was not opened."},
      {"open 9\nanswer\n", 1, {"open 9"}, "no such device"},
      {"frobnicate\nanswer\n", 2, {}, "Unknown command 'frobnicate'"},
      {"open x\nanswer\n", 2, {}, "open: 'x' is not a device number"},
      {"wait \"a b\" 5 6\nanswer\n", 2, {}, "wait: give the text to wait for"},
      {"check heard good.wav\nanswer\n", 0, {"check heard good.wav", "bbtnAnswerTAPI"}},
      {"check recording \"my ref.wav\" --min-snr 20\nanswer\n",
       1,
       {"check recording \"my ref.wav\" --min-snr 20"},
       "check: the reference differs\n"},
      {"check\nanswer\n", 2, {}, "check: give what to check"},
      {"check soon ref.wav\nanswer\n", 2, {}, "check: give what to check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Log log;
    const ScriptRun run = RunScript(c.script, log);
    EXPECT_EQ(run.status, c.status);
    Log expected = c.log;
    // Closed the normal way, so the settings are saved, failure or not.
    expected.insert(expected.end(), {"close query", "destroyed"});
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(Contains(run.out, c.says)) << run.out;
  }
}

TEST(ConsoleScript, AtATerminalAFailureIsShownAndTheNextCommandRuns) {
  Log log;
  const ScriptRun run = RunScript("wait never 0\nfrobnicate\nopen 7\nanswer\n", log, false);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(log, (Log{"open 7", "bbtnAnswerTAPI", "close query", "destroyed"}));
  EXPECT_TRUE(Contains(run.out, "wait: timed out after 0 s waiting for \"never\"")) << run.out;
}

// The quit behind a wait is only read once the wait has seen its line.
TEST(ConsoleScript, CommandsAfterAWaitWaitForIt) {
  Log log;
  const ScriptRun run = RunScript("call 2\nwait late 10\nquit\nanswer\n", log);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(log, (Log{"call 2", "close query", "destroyed"}));
  EXPECT_TRUE(Contains(run.out, "late 2\n")) << run.out;
}

// Ctrl-C ends a wait at once rather than when it would have timed out.
TEST(ConsoleScript, CtrlCEndsAWaitAndCloses) {
  Log log;
  const ScriptRun run = RunScript("call ctrl-c\nwait never 60\nanswer\n", log);
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(log, (Log{"call ctrl-c", "close query", "destroyed"}));
  EXPECT_FALSE(Contains(run.out, "timed out")) << run.out;
}

// A voice menu's side of a script: keys pressed, digits gathered and
// checked, and a gathering the line never ends given up on.
TEST(ConsoleScript, DigitsAreSentAndGatheredDigitsChecked) {
  const struct {
    const char* script;
    std::deque<GatheredDigits> gathered;
    int status;
    Log log;
    const char* says = "";
  } cases[] = {
      {"digits 12#\ngather 4 # 5 12#\nanswer\n",
       {{"12#", LINEGATHERTERM_TERMDIGIT}},
       0,
       {"digits 12#", "gather 4 [#] 5000", "bbtnAnswerTAPI"}},
      {"gather 3\ndigit 0.5\nanswer\n",
       {{"7", LINEGATHERTERM_INTERTIMEOUT}, {"5", LINEGATHERTERM_BUFFERFULL}},
       0,
       {"gather 3 [] 10000", "gather 1 [] 500", "bbtnAnswerTAPI"}},
      {"gather 4 - 2 1234\nanswer\n",
       {{"12", LINEGATHERTERM_INTERTIMEOUT}},
       1,
       {"gather 4 [] 2000"},
       "gather: expected 1234 but gathered 12 (no next digit in time)"},
      {"digit 1\nanswer\n",
       {{"", LINEGATHERTERM_FIRSTTIMEOUT}},
       1,
       {"gather 1 [] 1000"},
       "digit: gathered none (no first digit in time)"},
      {"digit 0.1\nanswer\n", {}, 1, {"gather 1 [] 100", "cancel"}, "digit: the line did not end the gathering"},
      {"digits 0\nanswer\n", {}, 1, {"digits 0"}},
      {"digits 12x\nanswer\n", {}, 2, {}, "digits: '12x' cannot be sent"},
      {"gather 0\nanswer\n", {}, 2, {}, "gather: '0' is not a number of digits from 1 to 255"},
      {"gather 2 x\nanswer\n", {}, 2, {}, "gather: 'x' are not termination digits"},
      {"gather 2 - 5 123\nanswer\n", {}, 2, {}, "gather: '123' cannot come: at most 2"},
      {"digit 0\nanswer\n", {}, 2, {}, "digit: '0' is not a number of seconds above 0"},
      {"tones maybe\nanswer\n", {}, 2, {}, "tones: on or off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Log log;
    const ScriptRun run = RunScript(c.script, log, true, c.gathered);
    EXPECT_EQ(run.status, c.status) << run.out;
    Log expected = c.log;
    expected.insert(expected.end(), {"close query", "destroyed"});
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(Contains(run.out, c.says)) << run.out;
  }
}

TEST(ConsoleScript, TonesShowsAndSetsWhetherTonesAreWatched) {
  Log log;
  const ScriptRun run = RunScript("tones\ntones on\ntones\ntones off\n", log);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "tones: off\ntones: on\ntones: on\ntones: off\n")) << run.out;
}

TEST(ConsoleScript, HelpListsTheScriptCommands) {
  Log log;
  const ScriptRun run = RunScript("help\n", log);
  for (const char* shown : {"open N", "call NUMBER", "wait TEXT [SECS]", "event LABEL [SECS]", "digits DIGITS",
                            "gather N [TERM|-] [SECS] [EXPECTED]", "digit [SECS] [EXPECTED]", "tones [on|off]",
                            "check heard|recording REF"})
    EXPECT_TRUE(Contains(run.out, shown)) << shown;
}

using report_test::ReportCase;
using report_test::ReportCases;

// Each wait, gathering and check is a case of its own, and only the one
// that failed carries a failure, with its reason and the log before it.
TEST(ConsoleScriptReport, HasACasePerStepAndTheFailureOnTheFailedOne) {
  TTestHome home;
  const std::string report = home.Dir() + "/report.xml";
  Log log;
  const ScriptRun run = RunScript(
      "call 1\nwait dialled\ngather 2 - 1 12\ncheck heard good.wav\ndigit 1\ncheck recording bad.wav\nanswer\n", log,
      true, {{"12", LINEGATHERTERM_BUFFERFULL}, {"5", LINEGATHERTERM_BUFFERFULL}}, report);
  EXPECT_EQ(run.status, 1) << run.out;
  const std::vector<ReportCase> cases = ReportCases(report);
  ASSERT_EQ(cases.size(), 5u);
  const char* steps[] = {"wait dialled", "gather 2 - 1 12", "check heard good.wav", "digit 1",
                         "check recording bad.wav"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].step, steps[i]);
    EXPECT_EQ(cases[i].failed, i == 4) << cases[i].element;
  }
  EXPECT_TRUE(Contains(cases[4].element, "check: the reference differs")) << cases[4].element;
  EXPECT_TRUE(Contains(cases[4].element, "dialled 1")) << cases[4].element;
}

// A report that cannot be written fails a run that succeeded, and leaves
// a failed run's own status alone.
TEST(ConsoleScriptReport, NotWrittenIsSaidAndFailsTheRun) {
  TTestHome home;
  const struct {
    const char* script;
    int status;
  } cases[] = {{"tones\n", 1}, {"frobnicate\n", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Log log;
    testing::internal::CaptureStderr();
    const ScriptRun run = RunScript(c.script, log, true, {}, home.Dir() + "/missing/report.xml");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(Contains(err, "telmora: the report was not written: ")) << err;
  }
}

// The README's example, run against the simulated line at a hundred times
// its pace: the example is taken from the README itself so the two cannot
// drift apart.
std::string ReadmeExample(const std::string& heading = "## Running a script") {
  return readme_test::ReadmeExample(heading);
}

TEST(ConsoleScriptOnTheSimulatedLine, TheReadmeExampleCallsAndHangsUp) {
  const std::string script = ReadmeExample();
  ASSERT_TRUE(Contains(script, "call 5551234")) << script;
  TTestHome home;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.timeScale = 0.01;
  config.controlSocket = false;
  Control::Install(config);

  const auto [status, out] = readme_test::RunWithWindow(script);
  Control::Reset();

  EXPECT_EQ(status, 0) << out;
  const std::size_t connected = out.find("[LINECALLSTATE_CONNECTED]");
  const std::size_t idle = out.find("[LINECALLSTATE_IDLE]");
  EXPECT_NE(connected, std::string::npos) << out;
  EXPECT_NE(idle, std::string::npos) << out;
  EXPECT_LT(connected, idle) << out;
  EXPECT_EQ(VarToStr(ReadFromRegistry("", HKEY_CURRENT_USER, TelmoraSettingsKey, "CallPhoneNumber", varString)),
            "5551234");
}

// The README's voice-menu script against the simulated menu: it hears the
// prompt, presses keys, and exits 0 only if the digits pressed back are
// the ones it entered.
TEST(ConsoleScriptOnTheSimulatedLine, TheReadmeVoiceMenuScriptGetsItsDigitsBack) {
  std::string script = ReadmeExample("### Digits and tones");
  const std::string prompt = "/tmp/menu-prompt.wav";
  const std::size_t at = script.find(prompt);
  ASSERT_NE(at, std::string::npos) << script;
  ASSERT_TRUE(Contains(script, "gather 4 - 10 1234")) << script;
  TTestHome home;
  script.replace(at, prompt.size(), home.Dir() + "/menu-prompt.wav");
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  // At the line's own pace: the menu's timeout runs on the line's clock,
  // the recording's quiet time on real time.
  config.controlSocket = false;
  Control::Install(config);

  const auto [status, out] = readme_test::RunWithWindow(script);
  Control::Reset();

  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(Contains(out, "DONE Recording!\n")) << out;
  EXPECT_TRUE(Contains(out, "Digits sent: 1234#\n")) << out;
  EXPECT_TRUE(Contains(out, "Digit heard: 1 (in-band)\n")) << out;
  EXPECT_TRUE(Contains(out, "Digits gathered: 1234 (all digits asked for)\n")) << out;
}

// The README's call checked from end to end, on a simulated line set up as
// the README says: the default device file whose answering rule says the
// reply. Both checks pass and the report has a case per step. Given the
// greeting as the reply's reference, the run fails at that check and its
// case carries the reason the log gave.
TEST(ConsoleScriptOnTheSimulatedLine, TheReadmeCheckedCallPassesBothChecksAndReportsEachStep) {
  const std::string heading = "### A call checked from end to end";
  const std::string rule = readme_test::ReadmeExample(heading, "```toml");
  const std::string printed = ReadmeExample(heading);
  ASSERT_TRUE(Contains(printed, "check recording /tmp/checked/reply.wav")) << printed;
  TTestHome home;
  const std::string folder = home.Dir() + "/checked";
  std::filesystem::create_directory(folder);
  telephony::sim::WriteWaveFile(folder + "/greeting.wav", call_sounds::Greeting());
  telephony::sim::WriteWaveFile(folder + "/reply.wav", call_sounds::Reply());

  // The README's rule is the default's, with its speech line made real.
  std::string devices = telephony::sim::DefaultConfigText();
  const std::size_t speech = rule.find("speech = ");
  ASSERT_NE(speech, std::string::npos) << rule;
  const std::size_t ruleAt = devices.find(rule.substr(0, speech));
  ASSERT_NE(ruleAt, std::string::npos) << rule;
  const std::size_t commented = devices.find("# speech = ", ruleAt);
  ASSERT_NE(commented, std::string::npos);
  devices.replace(commented, devices.find('\n', commented) + 1 - commented,
                  readme_test::Replaced(rule.substr(speech), "/tmp/checked", folder));
  telephony::sim::Config config = telephony::sim::ParseConfig(devices, home.Dir() + "/devices.toml");
  config.timeScale = 0.01;
  config.controlSocket = false;

  const std::string script = readme_test::Replaced(printed, "/tmp/checked", folder);
  const std::string wrong = readme_test::Replaced(script, "check recording " + folder + "/reply.wav",
                                                  "check recording " + folder + "/greeting.wav");
  const std::string report = home.Dir() + "/report.xml";
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "the reply's reference" : "the greeting as the reply's reference");
    Control::Install(config);
    const auto [status, out] =
        readme_test::RunWithWindow(right ? script : wrong, {.report = report, .reportName = "checked-call.tmscript"});
    Control::Reset();

    const std::vector<std::string> steps = report_test::ReportedSteps(right ? script : wrong);
    const std::vector<ReportCase> cases = ReportCases(report);
    EXPECT_TRUE(Contains(out, "Check heard: passed: ")) << out;
    if (right) {
      EXPECT_EQ(status, 0) << out;
      EXPECT_TRUE(Contains(out, "Check recording: passed: ")) << out;
      ASSERT_EQ(cases.size(), steps.size()) << out;
      for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(report_test::XmlText(cases[i].step), steps[i]);
        EXPECT_FALSE(cases[i].failed) << cases[i].element;
      }
      continue;
    }
    EXPECT_EQ(status, 1) << out;
    const std::string failed = "Check recording: failed (";
    const std::size_t at = out.find(failed);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string reason = out.substr(at + failed.size(), out.find("): ", at) - at - failed.size());
    // The run stopped at the failed check: the steps after it are not there.
    const std::size_t checkStep = steps.size() - 2;
    ASSERT_EQ(cases.size(), checkStep + 1) << out;
    EXPECT_EQ(report_test::XmlText(cases.back().step), steps[checkStep]);
    for (std::size_t i = 0; i < checkStep; ++i) EXPECT_FALSE(cases[i].failed) << cases[i].element;
    EXPECT_TRUE(cases.back().failed);
    EXPECT_TRUE(Contains(report_test::XmlText(cases.back().element), "check: " + reason)) << cases.back().element;
  }
}

// The main window with a check that always finds the reference unlike
// what it compares: the comparison is not what is under test here.
class UnlikeCheckForm : public TForm1 {
 public:
  UnlikeCheckForm() : TForm1(nullptr) {}
  CheckOutcome RunCheckNow(const AnsiString& arguments) override { return {false, "", "unlike " + arguments}; }
};

// A call on the simulated line, its wait and its failed check in the
// report, the failure carrying the call's connected line.
TEST(ConsoleScriptOnTheSimulatedLine, TheReportHoldsTheCallsStepsAndTheFailedCheck) {
  TTestHome home;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.timeScale = 0.01;
  config.controlSocket = false;
  Control::Install(config);
  const std::string report = home.Dir() + "/report.xml";

  std::istringstream input("open 0\ncall 5551234\nevent LINECALLSTATE_CONNECTED 10\ncheck heard ref.wav\nhangup\n");
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(input, [] { return std::make_unique<UnlikeCheckForm>(); },
                                    {.stopOnFailure = true, .report = report, .reportName = "call.txt"});
  const std::string out = testing::internal::GetCapturedStdout();
  Control::Reset();

  EXPECT_EQ(status, 1) << out;
  const std::vector<ReportCase> cases = ReportCases(report);
  ASSERT_EQ(cases.size(), 2u) << out;
  EXPECT_EQ(cases[0].step, "event LINECALLSTATE_CONNECTED 10");
  EXPECT_FALSE(cases[0].failed) << cases[0].element;
  EXPECT_EQ(cases[1].step, "check heard ref.wav");
  EXPECT_TRUE(cases[1].failed);
  EXPECT_TRUE(Contains(cases[1].element, "check: unlike heard ref.wav")) << cases[1].element;
  EXPECT_TRUE(Contains(cases[1].element, "[LINECALLSTATE_CONNECTED]")) << cases[1].element;
}

}  // namespace
