// The devices on the real clock: its own thread plays and records, while
// the caller waits on the done flag or the posted message, with a bound.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os/kernel.h"
#include "platform/os/messages.h"
#include "wave_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class WaveRealTime : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    audio::SetWaveClock(nullptr);  // real time
  }
};

TEST_F(WaveRealTime, PlaybackTakesAsLongAsTheAudio) {
  HWAVEOUT h = 0;
  ASSERT_EQ(waveOutOpen(&h, outId, &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  Buffer a(1600), b(1600);  // 50 ms each
  const auto start = Clock::now();
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveOutPrepareHeader(h, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // The flag is all a CALLBACK_NULL caller has to go by.
  while (!(b.Flags() & WHDR_DONE)) {
    ASSERT_LT(Clock::now() - start, std::chrono::seconds(5));
    std::this_thread::yield();
  }
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_TRUE(a.Flags() & WHDR_DONE);
  EXPECT_EQ(sink->Heard().size(), 1600u);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveRealTime, RecordingPostsToTheWindowsThread) {
  std::vector<WAVEHDR*> filled;
  HWND window = AllocateHWnd([&](UINT m, WPARAM, LPARAM l) {
    if (m == MM_WIM_DATA) filled.push_back(reinterpret_cast<WAVEHDR*>(l));
    return LRESULT{0};
  });
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, inId, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  Buffer a(800), b(800);  // 25 ms each
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveInPrepareHeader(h, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  const HANDLE queue = platform::QueueEventForCurrentThread();
  const auto start = Clock::now();
  while (filled.size() < 2) {
    ASSERT_LT(Clock::now() - start, std::chrono::seconds(5));
    WaitForSingleObject(queue, 100);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  EXPECT_EQ(filled, (std::vector<WAVEHDR*>{&a.header, &b.header}));
  EXPECT_EQ(b.header.dwBytesRecorded, 800u);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  DeallocateHWnd(window);
}

// A closed device's last slice can be what still holds the clock: the
// clock then ends from inside its own timer and must not wait for itself.
TEST(WaveRealClock, TheLastHolderMayLetGoFromInsideATimer) {
  auto holder = std::make_shared<std::shared_ptr<audio::WaveClock>>(audio::MakeRealWaveClock());
  audio::WaveClock* clock = holder->get();
  const HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  clock->At(clock->Now(), [holder, done] {
    holder->reset();
    SetEvent(done);
  });
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  CloseHandle(done);
}

}  // namespace
