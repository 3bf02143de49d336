// The recording's pieces that need no line: the silence detector, and the
// last buffer's handling when the device fails to let go of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "component/mkTAPISoundThread.h"
#include "platform/ui/ui_scripted.h"

namespace {

TEST(SilenceDetector, NeedsAtLeast135QuietBytesAndSettlesByMagnitude) {
  mkTAPISoundThread::ResetSilenceLevel();
  int firstSilent = 0;
  for (int i = 1; i <= 200 && firstSilent == 0; ++i)
    if (mkTAPISoundThread::IsSilence(0)) firstSilent = i;
  EXPECT_EQ(firstSilent, 135) << "nothing is quieter than zeros";

  struct Row {
    int sample;
    bool silent;
  };
  for (const Row row : {Row{4, true}, Row{-4, true}, Row{5, false}, Row{-128, false}}) {
    SCOPED_TRACE(row.sample);
    mkTAPISoundThread::ResetSilenceLevel();
    bool silent = false;
    for (int i = 0; i < 2000; ++i) silent = mkTAPISoundThread::IsSilence(row.sample);
    EXPECT_EQ(silent, row.silent);
  }
  mkTAPISoundThread::ResetSilenceLevel();
  EXPECT_EQ(SilenceLevel, 100000.0);
}

// A recording thread that is never resumed, holding one buffer as its last.
class LastBuffer : public mkTAPISoundThread {
 public:
  LastBuffer(const std::string& file, HWAVEIN device) : mkTAPISoundThread(true) {
    FSoundFile = file.c_str();
    FMaxBuffers = 1;
    FWaveIn = device;
    FRecordState = rsStopping;
    FInMemory[0] = GlobalAlloc(GMEM_MOVEABLE, 16000);
    FInHeaders[0] = static_cast<WAVEHDR*>(std::calloc(1, sizeof(WAVEHDR)));
    FInHeaders[0]->lpData = static_cast<char*>(GlobalLock(FInMemory[0]));
    FInHeaders[0]->dwBufferLength = 16000;
    FInHeaders[0]->dwBytesRecorded = 100;
    FInHeaders[0]->dwFlags = WHDR_DONE | WHDR_PREPARED;
    for (int i = 0; i < 100; ++i) FInHeaders[0]->lpData[i] = static_cast<char>(i);
  }
  void Notify() { WaveWndProc(MM_WIM_DATA, FWaveIn, reinterpret_cast<LPARAM>(FInHeaders[0])); }
  bool Released() const { return FInHeaders[0] == nullptr && FInMemory[0] == 0 && FWaveIn == 0; }
};

TEST(RecordingLastBuffer, ADeviceThatCannotBeResetStillLetsTheRecordingFinish) {
  TScriptedUIScope ui;
  const std::string file =
      (std::filesystem::temp_directory_path() / ("telmora_last_buffer_" + std::to_string(::getpid()) + ".wav"))
          .string();
  LastBuffer thread(file, /*a device no one opened*/ 0x7FFF0001);
  thread.Notify();

  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].text, "Error calling waveInReset.");
  EXPECT_EQ(thread.RecordState(), rsFinished) << "a waiting RecordASound would never return";
  EXPECT_TRUE(thread.Released());
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 46u + 100u) << "the buffer is written and the file closed";
  for (int i = 0; i < 100; ++i) EXPECT_EQ(bytes[46 + i], static_cast<char>(i));

  thread.Notify();  // the buffers a reset hands back after the end
  EXPECT_EQ(ui->BoxCount(), 1u);
  std::filesystem::remove(file);
}

}  // namespace
