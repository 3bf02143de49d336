/*
 * Drives the wave-in device through the waveIn calls on the fixture's manual clock, so samples are
 * recorded only when a test advances time, on the test's own thread. Messages the device posts go
 * to a hidden window, and Drain hands them back in arrival order. The counting source makes each
 * sample's value show its order, so lost or repeated samples show up. Each test opens a handle,
 * prepares and adds buffers, starts, advances, and checks the posted headers, flags and byte
 * counts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/os/messages.h"
#include "wave_fixture.h"

namespace {

struct Posted {
  UINT message;
  WPARAM device;
  WAVEHDR* header;
};

// A hidden window of the test's thread that keeps every message it gets.
class WaveIn : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    window = AllocateHWnd([this](UINT m, WPARAM w, LPARAM l) {
      // lParam carries the buffer header, wParam the device handle.
      posted.push_back({m, w, reinterpret_cast<WAVEHDR*>(l)});
      return LRESULT{0};
    });
  }
  void TearDown() override {
    DeallocateHWnd(window);
    WaveTest::TearDown();
  }
  // Everything posted so far is already in the queue: the manual clock runs
  // the device on this thread.
  std::vector<Posted> Drain() {
    MSG msg;
    while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    auto out = std::move(posted);
    // The moved-from vector is cleared so the next Drain starts empty.
    posted.clear();
    return out;
  }
  HWAVEIN Open() {
    HWAVEIN h = 0;
    // CALLBACK_WINDOW routes MM_WIM_* messages to the test's window.
    EXPECT_EQ(waveInOpen(&h, inId, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    return h;
  }
  void Add(HWAVEIN h, Buffer& b) {
    ASSERT_EQ(waveInPrepareHeader(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  static std::int16_t Sample(const Buffer& b, std::size_t i) {
    std::int16_t v;
    std::memcpy(&v, b.data.data() + 2 * i, 2);
    return v;
  }

  HWND window = 0;
  std::vector<Posted> posted;
};

TEST_F(WaveIn, FillsBuffersInOrderOncePerSecondAndPostsEach) {
  HWAVEIN h = Open();
  // 16000 bytes is 8000 16-bit mono samples, one second at 8000 Hz, so each buffer fills after
  // 1000 ms.
  Buffer first(16000), second(16000);
  Add(h, first);
  Add(h, second);
  ASSERT_EQ(Drain().size(), 1u);  // MM_WIM_OPEN

  Advance(3000);
  EXPECT_TRUE(Drain().empty()) << "filled before waveInStart";

  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  // 999 ms holds 7992 samples, short of the buffer; the next millisecond fills it.
  Advance(999);
  EXPECT_TRUE(Drain().empty());
  Advance(1);
  auto got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, MM_WIM_DATA);
  EXPECT_EQ(got[0].device, h);
  EXPECT_EQ(got[0].header, &first.header);
  // Done and out of the queue.
  EXPECT_EQ(first.Flags() & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(first.header.dwBytesRecorded, 16000u);

  Advance(1000);
  got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header, &second.header);
  // The source's samples count up from 1 across both buffers.
  EXPECT_EQ(Sample(first, 0), 1);
  EXPECT_EQ(Sample(first, 7999), 8000);
  // The second buffer goes on at 8001, so nothing is lost or repeated across the switch.
  EXPECT_EQ(Sample(second, 0), 8001);

  EXPECT_EQ(waveInUnprepareHeader(h, &first.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInUnprepareHeader(h, &second.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
  got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, MM_WIM_CLOSE);
}

// A stop mid-buffer: the buffer being filled comes back with what it holds,
// the empty ones with nothing, all posted in queue order.
TEST_F(WaveIn, ResetHandsBackThePartBufferAndTheEmptyOnes) {
  HWAVEIN h = Open();
  Buffer a(16000), b(16000), c(16000);
  for (Buffer* x : {&a, &b, &c}) Add(h, *x);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  // After 1500 ms, a is full, b holds half (4000 samples), c is untouched.
  Advance(1500);
  Drain();

  // b is still queued, so neither it nor the device can be released yet.
  EXPECT_EQ(waveInUnprepareHeader(h, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInClose(h), WAVERR_STILLPLAYING);

  ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  const auto got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header, &b.header);
  EXPECT_EQ(got[1].header, &c.header);
  EXPECT_EQ(b.header.dwBytesRecorded, 8000u);
  EXPECT_EQ(c.header.dwBytesRecorded, 0u);
  for (Buffer* x : {&b, &c}) EXPECT_EQ(x->Flags() & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);

  // After a reset the device records nothing until waveInStart.
  Advance(2000);
  EXPECT_TRUE(Drain().empty()) << "a reset device went on recording";
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveIn, AResetDropsTheHalfSampleAnOddBufferLeft) {
  HWAVEIN h = Open();
  // Three bytes take sample 1 and half of sample 2.
  Buffer odd(3);
  Add(h, odd);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  Advance(1000);
  ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  Drain();

  Buffer next(2);
  Add(h, next);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  Advance(1000);
  Drain();
  ASSERT_EQ(next.Flags() & WHDR_DONE, WHDR_DONE);
  // Sample 2's other half is dropped, so the next buffer starts at 3.
  EXPECT_EQ(Sample(next, 0), 3) << "the next recording starts on a whole sample";
  ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveIn, RefusedWithoutAConnectedCall) {
  source->usable = false;
  // A format query succeeds even while the source is unusable.
  EXPECT_EQ(waveInOpen(nullptr, inId, &kLineFormat, window, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  HWAVEIN h = 0;
  EXPECT_EQ(waveInOpen(&h, inId, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveInOpen(&h, inId + 100, &kLineFormat, window, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  // A refused open posts no MM_WIM_OPEN.
  EXPECT_TRUE(Drain().empty());
}

// Without a window the caller watches the flags, as playback does.
TEST_F(WaveIn, NullCallbackMarksBuffersDone) {
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, inId, &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // 320 bytes is 160 samples, 20 ms at 8000 Hz.
  Buffer a(320);
  Add(h, a);
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  Advance(20);
  EXPECT_TRUE(a.Flags() & WHDR_DONE);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

}  // namespace
