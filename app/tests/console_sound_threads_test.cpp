// The console face while Play or Record waits: the lines after it run
// inside the wait (stop reaches the recording), a wait there holds only the
// lines after it, and a command that would itself wait runs once the sound
// has ended, after its result line.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "app/console/console_face.h"
#include "app/tests/sound_probe.h"

namespace {

using soundtest::Log;
using soundtest::SoundProbe;

struct ScriptRun {
  int status;
  std::string out;
  Log log;
};

ScriptRun RunScript(const std::string& script, const std::function<void(SoundProbe&)>& arrange = nullptr) {
  ScriptRun run;
  std::istringstream input(script);
  testing::internal::CaptureStdout();
  run.status = RunConsoleFace(input,
                              [&] {
                                auto form = std::make_unique<SoundProbe>(run.log);
                                if (arrange) arrange(*form);
                                return form;
                              },
                              {.stopOnFailure = true});
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

bool Before(const std::string& text, const std::string& first, const std::string& second) {
  const std::size_t a = text.find(first), b = text.find(second);
  return a != std::string::npos && b != std::string::npos && a < b;
}

TEST(ConsoleSound, StopTypedWhileRecordWaitsEndsTheRecording) {
  const ScriptRun run = RunScript("max 5\nrecord\nstop\n");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.log, (Log{"record /tmp/probe.wav max 5", "stop", "record ends"}));
  EXPECT_NE(run.out.find("DONE Recording!\n"), std::string::npos) << run.out;
}

// The order a script is written in is the order things happen in: the
// wait holds the stop until the far end has spoken, and the play comes
// after the recording's result line.
TEST(ConsoleSound, AScriptRecordsWaitsStopsAndPlays) {
  const ScriptRun run = RunScript("record\nwait \"far end spoke\" 10\nstop\nplay\nanswer\n", [](SoundProbe& form) {
    form.line.onRecordBegins = [&form] { form.LineFromWorker("far end spoke"); };
  });
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.log, (Log{"record /tmp/probe.wav max 300", "stop", "record ends", "play /tmp/probe.wav", "answer"}));
  EXPECT_TRUE(Before(run.out, "far end spoke", "DONE Recording!")) << run.out;
}

// The recording's own result line is something a script can wait for:
// the wait must not keep the recording from returning.
TEST(ConsoleSound, AWaitForTheRecordingsEndSeesItWhenTheFarEndHangsUp) {
  const ScriptRun run = RunScript("record\nwait \"DONE Recording!\" 10\nanswer\n", [](SoundProbe& form) {
    form.line.onRecordBegins = [&form] { form.FarEndHangsUpFromWorker(); };
  });
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.log, (Log{"record /tmp/probe.wav max 300", "stop", "record ends", "answer"}));
  EXPECT_TRUE(Before(run.out, "CallDisconnected", "DONE Recording!")) << run.out;
}

TEST(ConsoleSound, PlayTypedWhileRecordWaitsRunsWhenTheRecordingHasEnded) {
  const ScriptRun run = RunScript("record\nplay\nanswer\n", [](SoundProbe& form) {
    form.line.onRecordBegins = [&form] { form.FarEndHangsUpFromWorker(); };
  });
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.log, (Log{"record /tmp/probe.wav max 300", "stop", "record ends", "play /tmp/probe.wav", "answer"}));
  EXPECT_NE(run.out.find("'play' runs when the running command has finished."), std::string::npos) << run.out;
}

// A run that fails or is ended by a signal must not wait for a recording
// that nobody will stop: the face stops it, and the form closes.
TEST(ConsoleSound, AFailureOrASignalDuringARecordingStopsItAndCloses) {
  ScriptRun timedOut = RunScript("record\nwait never 0.2\nanswer\n");
  EXPECT_EQ(timedOut.status, kConsoleCommandFailed);
  EXPECT_EQ(timedOut.log, (Log{"record /tmp/probe.wav max 300", "stop", "record ends"}));
  EXPECT_NE(timedOut.out.find("wait: timed out after 0.2 s waiting for \"never\""), std::string::npos) << timedOut.out;

  ScriptRun signalled =
      RunScript("record\n", [](SoundProbe& form) { form.line.onRecordBegins = [] { std::raise(SIGINT); }; });
  EXPECT_EQ(signalled.status, 128 + SIGINT);
  EXPECT_EQ(signalled.log, (Log{"record /tmp/probe.wav max 300", "stop", "record ends"}));
}

TEST(ConsoleSound, AMaximumTimeThatIsNotANumberRecordsNothing) {
  const ScriptRun run = RunScript("max abc\nrecord\nanswer\n");
  EXPECT_EQ(run.log, Log{"answer"});
  EXPECT_NE(run.out.find("'abc' is not a valid integer value."), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("DONE Recording!"), std::string::npos) << run.out;
}

}  // namespace
