// Playing WAV files into a call on the simulated line through the
// component: what the far end hears, and what each kind of bad file or
// missing line makes PlayASound report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mmio.h"
#include "audio/tests/riff_builder.h"
#include "audio/tests/test_folder.h"
#include "audio/wave_clock.h"
#include "component/mkTAPI.h"
#include "component/mkTAPISoundThread_buffers.h"
#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/sim/current.h"
#include "telephony/sim/sim_audio.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/tests/sim_fixture.h"

namespace {

using telephony::sim::Control;
using teltest::Elapse;
using teltest::kVoiceModem;

// A component holding the voice modem's line open, without message threads:
// the test takes the line's messages itself.
class PlayingLine : public TmkTAPI {
 public:
  PlayingLine() : TmkTAPI(nullptr) {}
  ~PlayingLine() override { CloseDevice(); }

  void Open() {
    app_ = teltest::Initialize();
    FLineApp1 = app_.app;
    FLine1 = teltest::Open(app_, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  }
  // Rings the line and answers; the call is connected when this returns.
  void Connect() {
    ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Fay", "5550444"));
    ASSERT_TRUE(Control::WaitIdle());
    HCALL call = 0;
    for (const LINEMESSAGE& m : teltest::Drain(app_))
      if (m.dwMessageID == LINE_CALLSTATE && m.dwParam1 == LINECALLSTATE_OFFERING) call = m.hDevice;
    ASSERT_NE(call, 0u);
    ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
    Elapse(200);
    call_ = call;
  }
  HCALL Call() const { return call_; }

 private:
  teltest::App app_;
  HCALL call_ = 0;
};

// Moves the manual wave clock on from its own thread while the main thread
// is inside PlayASound, 100 ms of audio per step.
class ClockRunner {
 public:
  explicit ClockRunner(std::shared_ptr<audio::ManualWaveClock> clock)
      : stop_(CreateEvent(nullptr, TRUE, FALSE, nullptr)), thread_([this, clock] {
          while (WaitForSingleObject(stop_, 1) == WAIT_TIMEOUT) clock->Advance(std::chrono::milliseconds(100));
        }) {}
  ~ClockRunner() {
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
  }

 private:
  HANDLE stop_;
  std::thread thread_;
};

std::vector<std::vector<std::int16_t>> Heard() {
  std::vector<std::vector<std::int16_t>> heard;
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
    if (p && p->Audio()) heard = p->Audio()->Heard(kVoiceModem);
  });
  return heard;
}

std::size_t HeardByLastCall() {
  std::size_t heard = 0;
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
    if (p && p->Audio()) heard = p->Audio()->LastHeard(kVoiceModem).samples.size();
  });
  return heard;
}

std::string Bytes(const std::vector<std::int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// A file of the line's own format: 8 kHz, 16-bit, mono, with a plain
// 16-byte format chunk as most recorders write it.
std::string LineWave(const std::string& data) {
  return riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16), 16) + riff::Chunk("data", data));
}

class SoundPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    Control::Install(teltest::ManualConfig());
    ASSERT_TRUE(Control::WaitIdle());
    audio::SetWaveClock(waveClock);
  }
  void TearDown() override {
    tapi.reset();
    audio::SetWaveClock(nullptr);
    Control::Reset();
  }

  bool Play(const std::string& path, AnsiString* error) {
    ClockRunner running(waveClock);
    return tapi->PlayASound(path.c_str(), error);
  }

  std::shared_ptr<audio::ManualWaveClock> waveClock = std::make_shared<audio::ManualWaveClock>();
  TScriptedUIScope ui;
  TestFolder folder;
  std::unique_ptr<PlayingLine> tapi = std::make_unique<PlayingLine>();
};

TEST_F(SoundPlay, TheFarEndHearsExactlyTheFilesSamples) {
  tapi->Open();
  tapi->Connect();
  // Enough for several buffers and a short last one, and no two neighbours alike.
  std::vector<std::int16_t> samples(9001);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7919 - 30000);
  const std::string path = folder.Write("speech.wav", LineWave(Bytes(samples)));

  AnsiString error = "stale";
  EXPECT_TRUE(Play(path, &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Heard(), (std::vector<std::vector<std::int16_t>>{samples}));
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// The caller's window keeps being served while the sound plays: here the
// audio cannot even start until a message posted to the main thread has been
// handled, so a wait that did not pump would play only after the bound ran out.
TEST_F(SoundPlay, TheCallersQueueIsServedWhileTheSoundPlays) {
  tapi->Open();
  tapi->Connect();
  const std::string path = folder.Write("short.wav", LineWave(Bytes(std::vector<std::int16_t>(800, 9))));
  const HANDLE served = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const HWND window = AllocateHWnd([&](UINT message, WPARAM, LPARAM) {
    if (message == WM_USER) SetEvent(served);
    return LRESULT{0};
  });
  const HANDLE returned = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  bool servedInTime = false;
  std::thread operatorSide([&] {
    PostMessage(window, WM_USER, 0, 0);
    servedInTime = WaitForSingleObject(served, 5000) == WAIT_OBJECT_0;
    ClockRunner running(waveClock);
    WaitForSingleObject(returned, 10000);
  });
  AnsiString error;
  EXPECT_TRUE(tapi->PlayASound(path.c_str(), &error)) << error;
  SetEvent(returned);
  operatorSide.join();
  EXPECT_TRUE(servedInTime);
  DeallocateHWnd(window);
  CloseHandle(served);
  CloseHandle(returned);
}

// Whichever side hangs up, a long sound stops within a buffer of the call's
// end instead of playing its remaining seconds to nobody, and the text says
// the device had no call for what was left. The test moves the wave clock
// itself: after the hang-up the sound gets one buffer's time and no more.
// A sound started after the call is refused at the open, as ever.
TEST_F(SoundPlay, AHangUpOnEitherSideEndsTheSoundWithinABuffer) {
  tapi->Open();
  const std::string path = folder.Write("long.wav", LineWave(Bytes(std::vector<std::int16_t>(20 * 8000, 1000))));
  const auto oneBuffer = std::chrono::microseconds(sound::kOutBufferBytes * 1000000 / 16000);
  for (const bool farEnd : {true, false}) {
    SCOPED_TRACE(farEnd ? "the far end hung up" : "the line dropped the call");
    tapi->Connect();
    const HANDLE returned = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    bool endedInTime = false;
    std::thread callSide([&] {
      // The worker queues its buffers at a moment nobody is told of: the
      // clock moves 20 ms a step until the far end has heard a second.
      for (int step = 0; step < 5000 && HeardByLastCall() < 8000; ++step) {
        waveClock->Advance(std::chrono::milliseconds(20));
        WaitForSingleObject(returned, 1);
      }
      if (farEnd)
        EXPECT_NO_THROW(Control::HangUp(kVoiceModem));
      else
        EXPECT_GT(lineDrop(tapi->Call(), nullptr, 0), 0);
      Elapse(100);
      waveClock->Advance(oneBuffer);
      endedInTime = WaitForSingleObject(returned, 5000) == WAIT_OBJECT_0;
      // Before the mend the sound waits out the file; let it, so the test ends.
      for (int step = 0; step < 1000 && WaitForSingleObject(returned, 1) == WAIT_TIMEOUT; ++step)
        waveClock->Advance(std::chrono::milliseconds(100));
    });
    AnsiString error;
    const bool played = tapi->PlayASound(path.c_str(), &error);
    SetEvent(returned);
    callSide.join();
    CloseHandle(returned);
    EXPECT_TRUE(endedInTime) << "played on after the call";
    EXPECT_TRUE(played);
    EXPECT_EQ(error, "Error: waveOutReset returned: The wave device is in use or has no call to carry its audio.");
  }

  AnsiString error;
  EXPECT_FALSE(Play(path, &error));
  EXPECT_EQ(error, "Error: waveOutOpen returned: The wave device is in use or has no call to carry its audio.");
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(SoundPlay, BuffersAreWholeFramesOfAbout4096Bytes) {
  struct Case {
    WORD blockAlign;
    DWORD dataSize;
    DWORD size;
    DWORD count;
  };
  for (const Case& c : {Case{2, 4096, 4096, 1}, Case{2, 4097, 4096, 2}, Case{2, 1, 4096, 1}, Case{3, 4098, 4098, 1},
                        Case{3, 4099, 4098, 2}, Case{4, 12288, 4096, 3}, Case{1000, 5000, 5000, 1}}) {
    const DWORD size = sound::OutBufferSize(c.blockAlign);
    EXPECT_EQ(size, c.size) << c.blockAlign;
    EXPECT_EQ(sound::OutBufferCount(c.dataSize, size), c.count) << c.blockAlign << " " << c.dataSize;
  }
  EXPECT_EQ(sound::OutBufferSize(0), 0u) << "a frame size of 0 gives no buffer to divide by";
}

TEST_F(SoundPlay, AnOddLastBufferAndNoErrorHolderStillPlay) {
  tapi->Open();
  tapi->Connect();
  std::vector<std::int16_t> samples(2048);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i + 1);
  // 4097 bytes: a full buffer, then one of a single byte, half a sample
  // nobody can hear.
  const std::string path = folder.Write("odd.wav", LineWave(Bytes(samples) + "\x55"));
  EXPECT_TRUE(Play(path, nullptr));
  EXPECT_EQ(Heard(), (std::vector<std::vector<std::int16_t>>{samples}));
}

TEST_F(SoundPlay, EachBadFileOrMissingCallIsReportedByItsText) {
  tapi->Open();
  std::vector<std::int16_t> second(8000, 5);
  const std::string good = folder.Write("good.wav", LineWave(Bytes(second)));
  WAVEFORMATEX unknown = riff::Pcm(1, 8000, 16);
  unknown.wFormatTag = 0x7777;
  std::filesystem::create_directory(folder.Path("folder.wav"));
  struct Case {
    std::string path;
    const char* text;
  };
  const Case cases[] = {
      {"", "Error: Invalid SoundFile property value (empty)."},
      {folder.Path("missing.wav"), "Error: SoundFile NOT found."},
      {folder.Path("folder.wav"), "Error: SoundFile NOT found."},
      {folder.Write("text.wav", "just some text, no RIFF at all"),
       "Error: mmioDescend RIFF WAVE returned : The chunk was not found in the file."},
      {folder.Write("nofmt.wav", riff::Wave(riff::Chunk("data", Bytes(second)))), "Error: Wave file corrupt."},
      {folder.Write("unknown.wav", riff::Wave(riff::Fmt(unknown) + riff::Chunk("data", Bytes(second)))),
       "Error: waveOutOpen while QUERY returned: The wave device cannot play or record this format."},
      {folder.Write("nodata.wav", riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16)))), "Error: mmioDescend: No DATA chunk."},
      {folder.Write("empty.wav", LineWave("")), "Error: Data chunk actually has no data."},
      {good, "Error: waveOutOpen returned: The wave device is in use or has no call to carry its audio."},
  };
  const std::size_t files = platform::OpenMmioCount();
  for (const Case& c : cases) {
    AnsiString error;
    EXPECT_FALSE(Play(c.path, &error)) << c.path;
    EXPECT_EQ(error, c.text) << c.path;
    EXPECT_EQ(platform::OpenMmioCount(), files) << "left open by " << c.path;
  }
  EXPECT_EQ(ui->BoxCount(), 0u) << "playback failures are told only through the text";
  EXPECT_TRUE(Heard().empty());
}

TEST_F(SoundPlay, WithoutAnOpenLineTheWorkerSaysSoInABoxAndTheTextStaysEmpty) {
  const std::string path = folder.Write("good.wav", LineWave(Bytes(std::vector<std::int16_t>(80, 3))));
  AnsiString error = "stale";
  EXPECT_FALSE(Play(path, &error));
  EXPECT_EQ(error, "");
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_EQ(ui->Boxes()[0].text,
            "Internal error in [mkTAPISoundThread::Execute] msg: Invalid deviceID: -2147483605 msg: "
            "LINEERR_INVALLINEHANDLE");
}

// The object's own rules, without a line: it must be created suspended, and
// one never set up does nothing at all.
TEST_F(SoundPlay, TheWorkerMustBeCreatedSuspendedAndDoesNothingWithoutSetUp) {
  try {
    mkTAPISoundThread running(false);
    ADD_FAILURE() << "created running";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "YOU MUST create this thread suspended and Call one of the SetupSound() methods!");
  }

  mkTAPISoundThread idle(true);
  idle.Resume();
  ASSERT_EQ(WaitForSingleObject(idle.FinishedEvent(), 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(idle.Running());
  EXPECT_FALSE(idle.Succeeded());
  EXPECT_EQ(idle.ErrorText(), "");
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(SoundPlay, CommPortHandleComesFromTheLinesDataModem) {
  void* comm = nullptr;
  unsigned long noCall = 0;
  EXPECT_EQ(tapi->GetCOMMPORTID(comm, noCall, nullptr), LINEERR_INVALLINEHANDLE) << "no line open";
  EXPECT_EQ(comm, nullptr);

  tapi->Open();
  std::vector<BYTE> bytes(1024);
  auto* record = reinterpret_cast<VARSTRING*>(bytes.data());
  record->dwTotalSize = 1024;
  ASSERT_EQ(tapi->GetCOMMPORTID(comm, noCall, record), 0);
  ASSERT_NE(comm, nullptr);
  EXPECT_GT(record->dwStringSize, 4u) << "the caller's record holds the answer";
  EXPECT_EQ(CloseHandle(static_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(comm))), TRUE)
      << "the handle is the caller's";

  void* viaOwnRecord = nullptr;
  ASSERT_EQ(tapi->GetCOMMPORTID(viaOwnRecord, noCall, nullptr), 0);
  EXPECT_NE(viaOwnRecord, nullptr);
  CloseHandle(static_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(viaOwnRecord)));

  void* untouched = reinterpret_cast<void*>(0x77);
  unsigned long bogusCall = 0x1234;
  EXPECT_EQ(tapi->GetCOMMPORTID(untouched, bogusCall, nullptr), LINEERR_INVALCALLHANDLE) << "asks for the call's";
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x77));
}

}  // namespace
