// Recording a connected call on the simulated line into a WAV file: what
// the file holds against what the far end said, after every buffer and at
// the end, and every way a recording ends or is refused.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "component/tests/record_fixture.h"
#include "platform/os/files.h"
#include "platform/os/kernel.h"
#include "platform/ui/ui_scripted.h"

namespace {

// Writes past `bytes` fail as on a full disk (EFBIG rather than the signal)
// while it lives, and the limit is put back however the test leaves.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Ok() const { return ok_; }

 private:
  void (*handler_)(int);
  rlimit previous_{};
  bool ok_ = false;
};

using namespace rectest;

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Opened());
    call = line.Connect();
    ASSERT_NE(call, 0u);
    folder = std::filesystem::temp_directory_path() / ("telmora_record_" + std::to_string(::getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    path = (folder / "call.wav").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Runs RecordASound with the steps; they start once the input has.
  bool Record(Script& script, const std::string& file, int maxSecs, AnsiString* error, int* seconds) {
    const bool ok = line.Tapi().RecordASound(file.c_str(), call, maxSecs, error, seconds);
    EXPECT_FALSE(script.Rescued()) << "the recording did not end by itself";
    return ok;
  }
  Script NewScript() {
    return Script(line.Clock(), [this] { line.Tapi().StopRecording(); });
  }

  TScriptedUIScope ui;
  RecordLine line;
  unsigned long call = 0;
  std::filesystem::path folder;
  std::string path;
};

std::vector<std::string> BoxTexts(TScriptedUI& ui) {
  std::vector<std::string> texts;
  for (const auto& box : ui.Boxes()) texts.push_back(box.text.c_str());
  return texts;
}

TEST_F(Recording, HoldsExactlyWhatTheFarEndSaidAndIsAValidFileAfterEveryBuffer) {
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(100000, 'x');  // longer than the recording: replaced, not appended to
  }
  line.Say(Speech(0, 3 * kSamplesPerSecond));
  std::vector<std::vector<char>> seen;
  Script script(line.Clock(), [this] { line.Tapi().StopRecording(); });
  for (int second = 0; second < 3; ++second) {
    script.Then([&] { line.AdvanceMs(1000); }).Then([&] { seen.push_back(ReadAll(path)); });
  }
  AnsiString error = "untouched";
  int seconds = -1;
  ASSERT_TRUE(Record(script, path, 3, &error, &seconds));
  EXPECT_EQ(error, "");
  EXPECT_EQ(seconds, 3);

  ASSERT_EQ(seen.size(), 3u);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE("after buffer " + std::to_string(k + 1));
    EXPECT_EQ(WavFault(seen[k]), "");
    EXPECT_EQ(seen[k].size(), 46 + 16000 * (k + 1));
  }
  const std::vector<char> file = ReadAll(path);
  ASSERT_EQ(file.size(), 46u + 48000u);
  EXPECT_EQ(WavFault(file), "");
  EXPECT_EQ(Dword(file, 4), 48038u);
  EXPECT_EQ(Dword(file, 42), 48000u);
  EXPECT_EQ(FirstMismatch(file.data() + 46, 24000, 0), -1);
  EXPECT_EQ(BoxTexts(ui.ui()), std::vector<std::string>{});
  int beeps = 0;
  for (const auto& event : telephony::sim::Control::FarEnd())
    if (event.kind == telephony::sim::FarEndEvent::Kind::Tone) ++beeps;
  EXPECT_EQ(beeps, 1) << "the far end is told that the recording starts";

  // With none running, a stop does nothing.
  line.Tapi().StopRecording();
  EXPECT_EQ(ReadAll(path), file);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(Recording, AStopWritesThePartlyFilledBufferAsTheLast) {
  line.Say(Speech(0, 10 * kSamplesPerSecond));
  Script script = NewScript();
  script.Then([&] { line.AdvanceMs(2000); }).Then([&] { line.AdvanceMs(500); }).Then([&] {
    line.Tapi().StopRecording();
  });
  AnsiString error;
  int seconds = -1;
  ASSERT_TRUE(Record(script, path, 10, &error, &seconds));
  EXPECT_EQ(seconds, 3);
  const std::vector<char> file = ReadAll(path);
  EXPECT_EQ(WavFault(file), "");
  ASSERT_EQ(Dword(file, 42), 32000u + 8000u);
  EXPECT_EQ(FirstMismatch(file.data() + 46, 20000, 0), -1);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(Recording, SilenceEndsTheRecordingWithTheBufferItWasHeardInWrittenInFull) {
  line.Tapi().SetRecordQuietSecs(0);                               // the detector's first answer of silence ends it
  line.Say(Speech(0, kSamplesPerSecond + kSamplesPerSecond / 2));  // then the far end falls silent
  Script script = NewScript();
  for (int second = 0; second < 2; ++second) script.Then([&] { line.AdvanceMs(1000); });
  int seconds = -1;
  ASSERT_TRUE(Record(script, path, 10, nullptr, &seconds));
  EXPECT_EQ(seconds, 2);
  const std::vector<char> file = ReadAll(path);
  EXPECT_EQ(WavFault(file), "");
  ASSERT_EQ(Dword(file, 42), 32000u);
  EXPECT_EQ(FirstMismatch(file.data() + 46, 12000, 0), -1);
  EXPECT_EQ(std::vector<char>(file.begin() + 46 + 24000, file.end()), std::vector<char>(8000, 0));
}

// Words with pauses of digital silence between them, as calls carry them
// (a SIP line fills lost or late packets with zeros too), then silence.
TEST_F(Recording, PausesShorterThanTheQuietTimeDoNotEndTheRecordingButTheSilenceAfterTheMessageDoes) {
  std::vector<std::int16_t> message;
  auto samples = [](double seconds) { return static_cast<std::size_t>(seconds * kSamplesPerSecond + 0.5); };
  auto words = [&](double seconds) {
    const std::size_t from = message.size();
    for (std::size_t i = 0; i < samples(seconds); ++i) message.push_back(Said(from + i));
  };
  auto pause = [&](double seconds) { message.resize(message.size() + samples(seconds), 0); };
  words(0.6), pause(0.3), words(0.5), pause(0.02), words(0.4), pause(0.9), words(0.3);
  // Two pauses of 0.9 s make more than a second together: only an unbroken
  // quiet counts.
  pause(0.9), words(0.25);
  const std::size_t spoken = message.size();  // 4.17 s

  struct Row {
    int quietSecs;
    int seconds;  // the buffer in which the quiet time is reached is the last
  };
  for (const Row row : {Row{0, 1}, Row{1, 6}, Row{2, 7}}) {
    SCOPED_TRACE(row.quietSecs);
    line.Tapi().SetRecordQuietSecs(row.quietSecs);
    line.SayNow(message);
    Script script = NewScript();
    for (int second = 0; second < row.seconds; ++second) script.Then([&] { line.AdvanceMs(1000); });
    int recorded = -1;
    ASSERT_TRUE(Record(script, path, 20, nullptr, &recorded));
    EXPECT_EQ(recorded, row.seconds);
    const std::vector<char> file = ReadAll(path);
    EXPECT_EQ(WavFault(file), "");
    ASSERT_EQ(Dword(file, 42), 16000u * row.seconds) << "the last buffer is written in full";
    const std::size_t length = kSamplesPerSecond * static_cast<std::size_t>(row.seconds);
    std::vector<std::int16_t> expected(message.begin(), message.begin() + static_cast<long>(std::min(spoken, length)));
    expected.resize(length, 0);
    EXPECT_EQ(std::memcmp(file.data() + 46, expected.data(), 2 * length), 0);
  }
}

TEST_F(Recording, TheFarEndHangingUpEndsTheRecordingBeforeTheOwnerIsTold) {
  line.Say(Speech(0, 10 * kSamplesPerSecond));
  Script script = NewScript();
  script.Then([&] { line.AdvanceMs(1500); }).Then([&] { line.HangUp(); });
  ASSERT_TRUE(Record(script, path, 10, nullptr, nullptr));
  EXPECT_EQ(line.Disconnected(), call);
  EXPECT_EQ(line.StateAtDisconnect(), rsStopping);
  const std::vector<char> file = ReadAll(path);
  EXPECT_EQ(WavFault(file), "");
  ASSERT_EQ(Dword(file, 42), 16000u + 8000u);
  EXPECT_EQ(FirstMismatch(file.data() + 46, 12000, 0), -1);
}

TEST_F(Recording, AMaximumOrQuietTimeOutOfRangeIsRefusedBeforeAnythingStarts) {
  struct Row {
    int maxSecs;
    const char* error;
  };
  const Row rows[] = {
      {0, "Error: TmkTAPI::RecordASound failed: the maximum recording time must be 1 to 600 seconds, not 0."},
      {-3, "Error: TmkTAPI::RecordASound failed: the maximum recording time must be 1 to 600 seconds, not -3."},
      {601, "Error: TmkTAPI::RecordASound failed: the maximum recording time must be 1 to 600 seconds, not 601."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.maxSecs);
    AnsiString error;
    int seconds = -1;
    EXPECT_FALSE(line.Tapi().RecordASound(path.c_str(), call, row.maxSecs, &error, &seconds));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(seconds, -1);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(line.Tapi().RecordingState(), -1) << "no recording thread was made";
  for (const int quietSecs : {-1, 601}) {
    line.Tapi().SetRecordQuietSecs(quietSecs);
    AnsiString error;
    EXPECT_FALSE(line.Tapi().RecordASound(path.c_str(), call, 5, &error, nullptr));
    EXPECT_EQ(error, "Error: TmkTAPI::RecordASound failed: the quiet time must be 0 to 600 seconds, not " +
                         IntToStr(quietSecs) + ".");
  }
  EXPECT_EQ(line.Tapi().RecordingState(), -1);
  line.Tapi().SetRecordQuietSecs(600);

  // One second is the shortest; the file is closed once RecordASound returns
  // (it was opened without sharing, so an open file would refuse this).
  line.Say(Speech(0, kSamplesPerSecond));
  Script script = NewScript();
  script.Then([&] { line.AdvanceMs(1000); });
  ASSERT_TRUE(Record(script, path, 1, nullptr, nullptr));
  EXPECT_EQ(ReadAll(path).size(), 46u + 16000u);
  const HANDLE reopened = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
  EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
  CloseHandle(reopened);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(Recording, ASecondRecordingWhileOneRunsIsRefusedAndTheFirstGoesOn) {
  line.Say(Speech(0, 2 * kSamplesPerSecond));
  const std::string other = (folder / "other.wav").string();
  bool second = true;
  AnsiString secondError;
  Script script = NewScript();
  script.Then([&] { line.AdvanceMs(1000); })
      .Then([&] { second = line.Tapi().RecordASound(other.c_str(), call, 5, &secondError, nullptr); })
      .Then([&] { line.AdvanceMs(1000); });
  ASSERT_TRUE(Record(script, path, 2, nullptr, nullptr));
  EXPECT_FALSE(second);
  EXPECT_EQ(secondError, "Error: TmkTAPI::RecordASound failed: a recording is already running.");
  EXPECT_FALSE(std::filesystem::exists(other));
  const std::vector<char> file = ReadAll(path);
  EXPECT_EQ(WavFault(file), "");
  EXPECT_EQ(file.size(), 46u + 32000u);
  EXPECT_EQ(FirstMismatch(file.data() + 46, 16000, 0), -1);
}

TEST_F(Recording, AFileThatCannotBeCreatedEndsTheRecordingWithOneBoxAndTheReason) {
  struct Row {
    std::string file;
    const char* reason;
  };
  const Row rows[] = {
      {(folder / "missing" / "call.wav").string(), "The system cannot find the path specified."},
      // A device, not a file: only regular files are recorded into.
      {"/dev/full", "Access is denied."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    ui->ClearBoxes();
    line.Say(Speech(0, 3 * kSamplesPerSecond));
    Script script = NewScript();
    for (int second = 0; second < 3; ++second) script.Then([&] { line.AdvanceMs(1000); });
    AnsiString error;
    int seconds = -1;
    EXPECT_FALSE(Record(script, row.file, 3, &error, &seconds));
    EXPECT_EQ(error, "Error: TmkTAPI::RecordASound failed: cannot create " + row.file + ": " + row.reason);
    EXPECT_EQ(seconds, 1) << "it ended at the first buffer";
    EXPECT_EQ(BoxTexts(ui.ui()), std::vector<std::string>{"Error opening file."});
  }
}

TEST_F(Recording, ADiskThatFillsUpKeepsEveryWholeBufferAlreadyWritten) {
  line.Say(Speech(0, 3 * kSamplesPerSecond));
  Script script = NewScript();
  for (int second = 0; second < 3; ++second) script.Then([&] { line.AdvanceMs(1000); });
  // Room for the first buffer and part of the second: the write past it
  // fails as on a full disk.
  AnsiString error;
  int seconds = -1;
  bool ok = true;
  {
    FileSizeLimit full(46 + 16000 + 6000);
    ASSERT_TRUE(full.Ok());
    ok = Record(script, path, 3, &error, &seconds);
  }

  EXPECT_FALSE(ok);
  EXPECT_EQ(error.substr(0, 51 + path.size()), "Error: TmkTAPI::RecordASound failed: cannot write " + path + ":");
  EXPECT_EQ(seconds, 2);
  EXPECT_EQ(BoxTexts(ui.ui()), std::vector<std::string>{"Error opening file."});
  std::vector<char> file = ReadAll(path);
  ASSERT_GE(file.size(), 46u + 16000u);
  EXPECT_EQ(Dword(file, 42), 16000u) << "the header counts only the buffer written in full";
  file.resize(46 + 16000);  // what a reader takes: the chunks the header describes
  EXPECT_EQ(WavFault(file), "");
  EXPECT_EQ(FirstMismatch(file.data() + 46, 8000, 0), -1);
}

// A disk already full when the recording starts: not even the header goes
// in, or the header but none of the sound.
TEST_F(Recording, ARecordingThatCouldWriteNoSoundLeavesNoFileItMadeBehind) {
  const std::string earlier = (folder / "earlier.wav").string();
  { std::ofstream(earlier, std::ios::binary) << std::string(100, 'x'); }
  struct Row {
    std::string file;
    rlim_t room;
    bool left;  // a file that was there before is not the recording's to remove
  };
  const Row rows[] = {{path, 0, false}, {path, 46 + 100, false}, {earlier, 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + " with room for " + std::to_string(row.room));
    ui->ClearBoxes();
    line.Say(Speech(0, 3 * kSamplesPerSecond));
    Script script = NewScript();
    for (int second = 0; second < 3; ++second) script.Then([&] { line.AdvanceMs(1000); });
    AnsiString error;
    int seconds = -1;
    bool ok = true;
    {
      FileSizeLimit full(row.room);
      ASSERT_TRUE(full.Ok());
      ok = Record(script, row.file, 3, &error, &seconds);
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(error.substr(0, 51 + row.file.size()),
              "Error: TmkTAPI::RecordASound failed: cannot write " + row.file + ":");
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(BoxTexts(ui.ui()), std::vector<std::string>{"Error opening file."});
    EXPECT_EQ(std::filesystem::exists(row.file), row.left);
  }
}

TEST_F(Recording, WithoutAConnectedCallTheDeviceRefusesAndNoFileIsMade) {
  line.HangUp();
  PumpMainQueueUntil([&] { return line.Disconnected() == call; });
  AnsiString error = "untouched";
  int seconds = -1;
  EXPECT_FALSE(line.Tapi().RecordASound(path.c_str(), call, 3, &error, &seconds));
  EXPECT_EQ(error, "");
  EXPECT_EQ(seconds, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto boxes = ui->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(std::string(boxes[0].caption.c_str()), "ERROR");
  EXPECT_EQ(boxes[0].text.find("Error calling waveInOpen for deviceID: "), 0u);
  EXPECT_NE(boxes[0].text.find(" msg : Specified resource is already allocated."), std::string::npos);
}

}  // namespace

namespace {

class ExposedSoundThread : public mkTAPISoundThread {
 public:
  using mkTAPISoundThread::mkTAPISoundThread;
  HWAVEIN Device() const { return FWaveIn; }
};

TEST_F(Recording, AThreadObjectDeletedMidRecordingClosesItsDeviceInsteadOfWaitingForever) {
  const HANDLE started = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  line.Clock().Arm([started] { SetEvent(started); });
  auto* thread = new ExposedSoundThread(true);
  thread->SetupSound(path.c_str(), line.Tapi().Line1(), call, smRecord, 5);
  thread->Resume();
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  line.AdvanceMs(1000);  // its notification waits in the queue for a window about to go
  const HWAVEIN device = thread->Device();
  ASSERT_NE(device, 0u);
  delete thread;
  EXPECT_EQ(waveInReset(device), MMSYSERR_INVALHANDLE) << "the device was left open";
  line.AdvanceMs(2000);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ui->BoxCount(), 0u);
  CloseHandle(started);
}

TEST_F(Recording, AStopThatComesWhileTheInputIsStillStartingEndsTheRecordingOnceItHasStarted) {
  // The call ends during the beep: the stop finds nothing running yet.
  ExposedSoundThread thread(true);
  thread.SetupSound(path.c_str(), line.Tapi().Line1(), call, smRecord, 5);
  thread.StopInput();
  thread.Resume();
  // The wave clock never moves: only the carried-over stop can end it.
  const DWORD deadline = GetTickCount() + 10000;
  MSG msg;
  while (thread.Running() && GetTickCount() < deadline) {
    WaitForSingleObject(platform::QueueEventForCurrentThread(), 50);
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  EXPECT_FALSE(thread.Running()) << "the early stop was lost";
  EXPECT_EQ(thread.RecordState(), rsFinished);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

}  // namespace
