// What the component tells a status display about a call on the simulated
// line: the far end's level while the call is up, and a recording's progress.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "component/tests/record_fixture.h"
#include "platform/testing/pump.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/wave_file.h"

namespace {

using namespace rectest;

TEST(SoundStatus, TheFarEndsLevelShowsWhileTheCallIsUpAndNotAfter) {
  TScriptedUIScope ui;
  RecordLine line;
  ASSERT_TRUE(line.Opened());
  EXPECT_FALSE(line.Tapi().AudioLevels().active) << "no call yet";
  const unsigned long call = line.Connect();
  ASSERT_NE(call, 0u);

  // Nobody records: the line hears the far end all the same.
  line.Say(Speech(0, 2 * kSamplesPerSecond));
  // A reading covers the last ~100 ms of real time, so each look comes
  // right after a step of the far end's speech; bounded by the speech.
  TmkTAPI::TAudioLevels levels;
  for (int step = 0; step < 50 && levels.inDb <= -100; ++step) {
    RecordLine::Elapse(20);
    levels = line.Tapi().AudioLevels();
    ASSERT_TRUE(levels.active) << "step " << step;
  }
  EXPECT_GT(levels.inDb, -6) << "the speech is loud";
  EXPECT_EQ(levels.outDb, -100) << "nothing was played into the call";

  line.HangUp();
  ASSERT_TRUE(PumpMainQueueUntil([&] { return line.Disconnected() == call; }));
  EXPECT_FALSE(line.Tapi().AudioLevels().active);
}

TEST(SoundStatus, ARecordingsProgressRunsWhileItRecords) {
  TScriptedUIScope ui;
  RecordLine line;
  ASSERT_TRUE(line.Opened());
  unsigned long call = line.Connect();
  ASSERT_NE(call, 0u);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("telmora_status_" + std::to_string(::getpid()) + ".wav")).string();
  EXPECT_FALSE(line.Tapi().RecordProgress().active);

  line.Say(Speech(0, 3 * kSamplesPerSecond));
  TmkTAPI::TSoundProgress during;
  Script script(line.Clock(), [&] { line.Tapi().StopRecording(); });
  script.Then([&] { line.AdvanceMs(1000); }).Then([&] {
    during = line.Tapi().RecordProgress();
    line.Tapi().StopRecording();
  });
  AnsiString error;
  EXPECT_TRUE(line.Tapi().RecordASound(path.c_str(), call, 3, &error));
  EXPECT_FALSE(script.Rescued());

  EXPECT_TRUE(during.active);
  EXPECT_EQ(during.file, path.c_str());
  EXPECT_EQ(during.totalMs, 3000) << "the maximum asked for";
  EXPECT_GE(during.doneMs, 0);
  EXPECT_LE(during.doneMs, 3000);
  EXPECT_FALSE(line.Tapi().RecordProgress().active) << "over once RecordASound returned";
  EXPECT_FALSE(line.Tapi().PlayProgress().active);
  std::filesystem::remove(path);
}

TEST(SoundStatus, APlaysProgressRunsToTheSoundsLength) {
  TScriptedUIScope ui;
  RecordLine line;
  ASSERT_TRUE(line.Opened());
  ASSERT_NE(line.Connect(), 0u);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("telmora_status_play_" + std::to_string(::getpid()) + ".wav"))
          .string();
  telephony::sim::WriteWaveFile(path, Speech(0, kSamplesPerSecond));

  // The main thread waits inside PlayASound; each look at the progress is a
  // message it serves there, posted as the wave clock moves on.
  constexpr UINT kLook = WM_APP + 41;
  std::vector<TmkTAPI::TSoundProgress> seen;
  const HWND looker = AllocateHWnd([&](UINT message, WPARAM, LPARAM) {
    if (message == kLook) seen.push_back(line.Tapi().PlayProgress());
    return LRESULT{0};
  });
  const HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread clock([&] {
    while (WaitForSingleObject(stop, 5) == WAIT_TIMEOUT) {
      line.AdvanceMs(100);
      PostMessage(looker, kLook, 0, 0);
    }
  });
  AnsiString error;
  const bool played = line.Tapi().PlayASound(path.c_str(), &error);
  SetEvent(stop);
  clock.join();
  CloseHandle(stop);
  DeallocateHWnd(looker);
  std::filesystem::remove(path);

  EXPECT_TRUE(played) << error;
  ASSERT_FALSE(seen.empty());
  int last = 0;
  bool whole = false;
  bool over = false;
  bool known = false;
  for (const auto& progress : seen) {
    // The wait may serve a last look after the worker has finished.
    if (!progress.active) {
      over = true;
      continue;
    }
    EXPECT_FALSE(over) << "active again after it ended";
    EXPECT_EQ(progress.file, path.c_str());
    // A look while the player still opens the file finds its length not
    // known yet (0), never a wrong one; once known it stays.
    if (progress.totalMs == 0 && !known) {
      EXPECT_EQ(progress.doneMs, 0);
      continue;
    }
    known = true;
    EXPECT_EQ(progress.totalMs, 1000) << "a second of the line's format";
    EXPECT_GE(progress.doneMs, last) << "never goes back";
    EXPECT_LE(progress.doneMs, 1000);
    last = progress.doneMs;
    whole = whole || progress.doneMs == 1000;
  }
  EXPECT_TRUE(whole) << "the device gives the last buffer back before the player closes it";
  EXPECT_FALSE(line.Tapi().PlayProgress().active);
}

}  // namespace
