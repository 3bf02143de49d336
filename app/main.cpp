// The program entry: answers --help and --version itself, then shows the
// main form in a window when there is a display to show it on, and types
// it on the console otherwise (or with --console, or --script).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "app/FormTAPIMain.h"
#include "app/command_line.h"
#include "app/console/console_face.h"
#include "app/line_service_start.h"
#include "app/script/script_file.h"
#ifdef TELMORA_WITH_QT
#include "app/qt/display_probe.h"
#include "app/qt/window_face.h"
#endif

namespace {

// Set from --trace and --timestamps before a face starts; the form is made
// inside the face.
std::string traceFile;
bool stampLog = false;
// Set when the bench may not start in its folder; the face then ends at once.
bool startRefused = false;

// Runs once the face's interaction is in force, so a start-up problem is
// shown where the operator looks.
std::unique_ptr<TCustomForm> CreateMainForm() {
  if (!ClaimBenchFolder()) {
    startRefused = true;
    return nullptr;
  }
  StartLineService();
  auto form = std::make_unique<TForm1>(nullptr);
  Form1 = form.get();
  if (!traceFile.empty()) form->mkTAPI->SetDebugLogFile(traceFile.c_str());
  if (stampLog) form->StampLogForThisRun();
  return form;
}

#ifdef TELMORA_WITH_QT
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A platform named outright (offscreen, wayland) is Qt's to open; only the
// X display is probed, because that is where Qt gives up by aborting.
bool WantsWindow(const CommandLine& line) {
  if (line.face == CommandLine::Face::Console) return false;
  const std::string platform = Env("QT_QPA_PLATFORM");
  if (!platform.empty() && platform.rfind("xcb", 0) != 0) return true;
  if (platform.empty() && !Env("WAYLAND_DISPLAY").empty()) return true;
  const std::string display = Env("DISPLAY");
  if (display.empty()) return false;
  if (qtview::CanConnectToDisplay(display)) return true;
  std::cerr << "cannot open display " << display << "; starting the console face" << std::endl;
  return false;
}
#endif

int RunFace(const CommandLine& line, [[maybe_unused]] int& argc, [[maybe_unused]] char* argv[], std::ifstream& script) {
#ifdef TELMORA_WITH_QT
  if (WantsWindow(line)) return RunWindowFace(argc, argv, CreateMainForm);
#endif
  if (line.script)
    return RunConsoleFace(script, CreateMainForm,
                          {.stopOnFailure = true, .report = line.report, .reportName = *line.script});
  // Nobody is at a pipe to see a failure and decide what comes next.
  return RunConsoleFace(std::cin, CreateMainForm,
                        {.stopOnFailure = !::isatty(STDIN_FILENO), .report = line.report, .reportName = "console"});
}

}  // namespace

int main(int argc, char* argv[]) {
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (const std::optional<int> status = AnswerCommandLine(parsed, std::cout, std::cerr)) return *status;
  if (parsed.line.trace) traceFile = *parsed.line.trace;
  stampLog = parsed.line.timestamps;
  std::ifstream script;
  if (parsed.line.script) {
    const std::string error = OpenScriptFile(*parsed.line.script, script);
    if (!error.empty()) {
      std::cerr << "telmora: " << error << std::endl;
      return 2;
    }
  }
  try {
    const int status = RunFace(parsed.line, argc, argv, script);
    return startRefused ? kStartRefused : status;
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return 0;
}
