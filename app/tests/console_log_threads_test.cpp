// The log's own commands on the console: time stamps in front of the lines
// shown and saved, while waits still match the lines' own text; a save
// that never replaces a file; a clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/sim_control.h"

using telephony::sim::Control;

namespace {

// Reads the file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct ScriptRun {
  int status;
  std::string out;
};

// Installs the simulator without its control socket, runs the test window over the script until a
// command fails, and resets the simulator after stdout is taken back.
ScriptRun RunScript(const std::string& text) {
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.controlSocket = false;
  Control::Install(config);
  std::istringstream script(text);
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(script, [] { return std::make_unique<TForm1>(nullptr); }, {.stopOnFailure = true});
  ScriptRun run{status, testing::internal::GetCapturedStdout()};
  Control::Reset();
  return run;
}

// A stamp is hh:mm:ss.mmm followed by a space; the leading newline makes it match only at the
// start of a line.
const std::regex kStamped(R"(\n\d\d:\d\d:\d\d\.\d\d\d Line opened: device 0 \()");

TEST(ConsoleLog, StampsAreShownAndSavedWhileWaitsMatchTheLinesThemselves) {
  TTestHome home;
  const std::string saved = home.Dir() + "/log.txt";
  const std::string cleared = home.Dir() + "/cleared.txt";
  // A bare `log timestamps` reports the current setting, off, before it is turned on. The first
  // save gets stamped lines; after `log clear` a new file is saved empty; saving again to the
  // first file is refused.
  const ScriptRun run = RunScript(
      "log timestamps\n"
      "log timestamps on\n"
      "open 0\n"
      "wait \"Line opened: device 0 (\" 5\n"
      "log save " +
      saved +
      "\n"
      "log clear\n"
      "log save " +
      cleared +
      "\n"
      "log save " +
      saved + "\n");
  EXPECT_EQ(run.status, kConsoleCommandFailed) << "the second save into the same file fails:\n" << run.out;
  EXPECT_NE(run.out.find("log timestamps: off\nlog timestamps: on\n"), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, kStamped)) << run.out;
  // A newline is put in front so that the file's first line can match the pattern too.
  EXPECT_TRUE(std::regex_search("\n" + ReadFile(saved), kStamped)) << ReadFile(saved);
  EXPECT_EQ(ReadFile(cleared), "");
  EXPECT_NE(run.out.find("log: not saved: " + saved + ": the file exists already"), std::string::npos) << run.out;
}

TEST(ConsoleLog, LinesAreUnstampedUntilAskedAndUnknownWordsAreRefused) {
  TTestHome home;
  // `rotate` is not one of the log's words, so the run ends with the not-understood status.
  const ScriptRun run = RunScript("open 0\nwait \"Line opened: device 0 (\" 5\nlog rotate\n");
  EXPECT_NE(run.out.find("\nLine opened: device 0 ("), std::string::npos) << run.out;
  EXPECT_FALSE(std::regex_search(run.out, kStamped)) << run.out;
  EXPECT_EQ(run.status, kConsoleCommandNotUnderstood) << run.out;
  EXPECT_NE(run.out.find("log: give 'clear', 'save FILE' or 'timestamps [on|off]'."), std::string::npos) << run.out;
}

}  // namespace
