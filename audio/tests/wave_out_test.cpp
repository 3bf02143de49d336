/*
 * Drives the line output device through the wave-out calls. The fixture supplies the device id, a
 * sink holding what the far end has heard, and Advance to let time pass in milliseconds. A buffer
 * is prepared and written, plays in order at 16000 bytes a second, and comes back marked done.
 * waveOutReset hands back everything queued, and only then do unprepare and close succeed. The
 * tests also cover the done event a caller can sleep on, what happens to queued audio when the
 * call goes away, the refusals at open and write, and the shared error texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "audio/wave_completion.h"
#include "platform/os/kernel.h"
#include "wave_fixture.h"

namespace {

// One second of line audio whose samples count up from `first`.
void FillCounting(Buffer& b, std::int16_t first) {
  // Writes data.size() / 2 values counting up from first, each at an even offset; an odd last byte
  // is left as it was. A 16000-byte buffer gets 8000 values.
  for (std::size_t i = 0; i < b.data.size() / 2; ++i) {
    const auto v = static_cast<std::int16_t>(first + static_cast<std::int16_t>(i));
    std::memcpy(b.data.data() + 2 * i, &v, 2);
  }
}

// Open uses the line format with no callback. Queue prepares, then writes, and its ASSERTs end
// only the helper, so a failed queue is reported while the test goes on.
class WaveOut : public WaveTest {
 protected:
  HWAVEOUT Open() {
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, outId, &kLineFormat, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    return h;
  }
  void Queue(HWAVEOUT h, Buffer& b) {
    ASSERT_EQ(waveOutPrepareHeader(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
};

TEST_F(WaveOut, PlaysBuffersInOrderAtTheLinePace) {
  HWAVEOUT h = Open();
  Buffer first(16000), second(16000);  // a second each
  FillCounting(first, 0);
  FillCounting(second, 8000);
  Queue(h, first);
  Queue(h, second);

  // 999 ms hold 49 whole 20 ms slices of 160 samples each, so 7840 samples are heard. The first
  // buffer needs 50 slices and is not yet done; the 1000th millisecond finishes it.
  Advance(999);
  EXPECT_FALSE(first.Flags() & WHDR_DONE);
  EXPECT_EQ(sink->Heard().size(), 7840u);  // the 20 ms slices finished so far
  Advance(1);
  EXPECT_TRUE(first.Flags() & WHDR_DONE);
  EXPECT_FALSE(first.Flags() & WHDR_INQUEUE);
  EXPECT_FALSE(second.Flags() & WHDR_DONE);
  Advance(1000);
  EXPECT_TRUE(second.Flags() & WHDR_DONE);

  const auto heard = sink->Heard();
  ASSERT_EQ(heard.size(), 16000u);
  // A count from 0 to 15999 without a gap shows that both buffers played in order and back to
  // back.
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<std::int16_t>(i)) << i;

  EXPECT_EQ(waveOutUnprepareHeader(h, &first.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h, &second.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// A file's last buffer may hold an odd number of bytes; the sample split
// across two buffers must come out whole, and an empty buffer just finishes.
TEST_F(WaveOut, SampleSplitAcrossBuffersIsHeardWhole) {
  HWAVEOUT h = Open();
  Buffer a(3), empty(0), b(1);
  const std::int16_t samples[2] = {0x1234, -2};
  std::memcpy(a.data.data(), samples, 3);
  std::memcpy(b.data.data(), reinterpret_cast<const char*>(samples) + 3, 1);
  Queue(h, a);
  Queue(h, empty);
  Queue(h, b);
  // One 1 ms step brings all three back. The 3-byte buffer's last byte and the next buffer's
  // single byte join into -2, and the empty buffer is simply done.
  Advance(1);
  EXPECT_TRUE(b.Flags() & WHDR_DONE);
  EXPECT_TRUE(empty.Flags() & WHDR_DONE);
  EXPECT_EQ(sink->Heard(), (std::vector<std::int16_t>{0x1234, -2}));
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  for (Buffer* x : {&a, &empty, &b}) waveOutUnprepareHeader(h, &x->header, sizeof(WAVEHDR));
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Halfway through the first of two one-second buffers, unprepare of a queued header and close both
// answer WAVERR_STILLPLAYING. After the reset both buffers come back done and out of the queue,
// the sink hears nothing in the next 2 s, and a second close and a write on the closed handle are
// refused.
TEST_F(WaveOut, QueuedBuffersHoldOffUnprepareAndCloseUntilReset) {
  HWAVEOUT h = Open();
  Buffer a(16000), b(16000);
  Queue(h, a);
  Queue(h, b);
  Advance(500);

  EXPECT_EQ(waveOutUnprepareHeader(h, &a.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);

  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  for (Buffer* x : {&a, &b}) {
    EXPECT_EQ(x->Flags() & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(h, &x->header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  const std::size_t heard = sink->Heard().size();
  Advance(2000);
  EXPECT_EQ(sink->Heard().size(), heard) << "a reset device went on playing";

  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutWrite(h, &a.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

// A caller without a callback sleeps on this event instead of polling the
// flags; a missed signal would leave it asleep with its buffers done.
TEST_F(WaveOut, DoneEventIsSignalledWhenBuffersComeBack) {
  HWAVEOUT h = Open();
  const HANDLE done = audio::WaveOutDoneEvent(h);
  ASSERT_NE(done, 0u);
  Buffer a(160), b(160), c(16000);  // 5 ms, 5 ms, a second
  Queue(h, a);
  Queue(h, b);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT) << "nothing has played yet";
  // Both 5 ms buffers are back after 20 ms, yet the event allows a single successful wait and then
  // times out.
  Advance(20);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT) << "one wake per hand-back, not a level";
  Queue(h, c);
  Advance(500);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT) << "half a buffer is not a buffer";
  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0) << "a reset hands buffers back too";
  EXPECT_EQ(audio::LoadHeaderFlags(&c.header) & WHDR_DONE, WHDR_DONE);
  for (Buffer* x : {&a, &b, &c}) waveOutUnprepareHeader(h, &x->header, sizeof(WAVEHDR));
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(audio::WaveOutDoneEvent(h), 0u) << "a closed device has no event";
}

// A caller waiting for its buffers must not wait out the file once the call
// it plays into is gone: what is queued comes back within one slice, and
// nobody hears it, not even a call that took the line meanwhile. Write and
// reset then say the device has no call, so a sound cut off can be told from
// one heard to its end.
TEST_F(WaveOut, BuffersComeBackWithinASliceOnceTheirCallIsGone) {
  // Each case stops the call after playedMs of two one-second buffers, by a new call on the line
  // or by the line becoming unusable, and gives what reset must then return.
  struct Case {
    const char* what;
    int playedMs;
    bool anotherCall;  // else the call just ends
    MMRESULT reset;
  };
  for (const Case& c : {Case{"hung up halfway", 500, false, MMSYSERR_ALLOCATED},
                        Case{"another call took the line", 1500, true, MMSYSERR_ALLOCATED},
                        Case{"hung up after the last buffer", 2000, false, MMSYSERR_NOERROR}}) {
    SCOPED_TRACE(c.what);
    sink->usable = true;
    HWAVEOUT h = Open();
    const HANDLE done = audio::WaveOutDoneEvent(h);
    Buffer a(16000), b(16000), late(2);
    Queue(h, a);
    Queue(h, b);
    Advance(c.playedMs);
    const std::size_t heard = sink->Heard().size();
    // Takes any signal left from buffers that already came back, so the later check sees only what
    // the lost call handed back. In the 2000 ms case both buffers were back already, and nothing
    // is signalled afterwards.
    WaitForSingleObject(done, 0);
    if (c.anotherCall)
      ++sink->call;
    else
      sink->usable = false;

    Advance(20);
    for (Buffer* x : {&a, &b}) EXPECT_EQ(x->Flags() & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(WaitForSingleObject(done, 0), c.reset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    Advance(2000);
    EXPECT_EQ(sink->Heard().size(), heard) << "played on after its call";
    ASSERT_EQ(waveOutPrepareHeader(h, &late.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // The late buffer prepares, but its write answers MMSYSERR_ALLOCATED in every case, even where
    // the reset below reports no error because nothing had been cut off.
    EXPECT_EQ(waveOutWrite(h, &late.header, sizeof(WAVEHDR)), MMSYSERR_ALLOCATED);
    EXPECT_EQ(waveOutReset(h), c.reset);
    for (Buffer* x : {&a, &b, &late}) EXPECT_EQ(waveOutUnprepareHeader(h, &x->header, sizeof(WAVEHDR)), 0u);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  }
}

TEST_F(WaveOut, OpenAndWriteRefusals) {
  WAVEFORMATEX stereo = kLineFormat;
  stereo.nChannels = 2;
  stereo.nBlockAlign = 4;
  stereo.nAvgBytesPerSec = 32000;
  WAVEFORMATEX cd = kLineFormat;
  cd.nSamplesPerSec = 44100;
  cd.nAvgBytesPerSec = 88200;
  WAVEFORMATEX eightBit = kLineFormat;
  eightBit.wBitsPerSample = 8;
  eightBit.nBlockAlign = 1;
  eightBit.nAvgBytesPerSec = 8000;

  struct Case {
    const char* what;
    UINT device;
    const WAVEFORMATEX* format;
    DWORD flags;
    MMRESULT expected;
  };
  const Case cases[] = {
      {"no such device", outId + 100, &kLineFormat, CALLBACK_NULL, MMSYSERR_BADDEVICEID},
      {"stereo", outId, &stereo, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"44.1 kHz", outId, &cd, CALLBACK_NULL, WAVERR_BADFORMAT},
      {"8-bit", outId, &eightBit, WAVE_FORMAT_QUERY, WAVERR_BADFORMAT},
      {"no format", outId, nullptr, CALLBACK_NULL, MMSYSERR_INVALPARAM},
      {"function callback", outId, &kLineFormat, 0x00030000, MMSYSERR_INVALFLAG},
      {"unknown flag", outId, &kLineFormat, 0x100, MMSYSERR_INVALFLAG},
  };
  for (const Case& c : cases) {
    HWAVEOUT h = 0;
    EXPECT_EQ(waveOutOpen(&h, c.device, c.format, 0, 0, c.flags), c.expected) << c.what;
  }

  // Without a connected call the device answers format questions but will not open.
  sink->usable = false;
  // The query is still answered while the sink is unusable, but the open answers
  // MMSYSERR_ALLOCATED and leaves the handle at 0.
  EXPECT_EQ(waveOutOpen(nullptr, outId, &kLineFormat, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);
  HWAVEOUT h = 0;
  EXPECT_EQ(waveOutOpen(&h, outId, &kLineFormat, 0, 0, WAVE_MAPPED), MMSYSERR_ALLOCATED);
  EXPECT_EQ(h, 0u);

  sink->usable = true;
  h = Open();
  Buffer a(2);
  // Writing a header that was never prepared gives WAVERR_UNPREPARED, and preparing with a size
  // one short of WAVEHDR gives MMSYSERR_INVALPARAM. Buffer a stays unprepared, so close succeeds.
  EXPECT_EQ(waveOutWrite(h, &a.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
  EXPECT_EQ(waveOutPrepareHeader(h, &a.header, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

// Collects three contiguous ranges of codes. Each code must get the same text from the output and
// input calls, more than 10 characters long and different from every other code's text.
TEST(WaveErrorText, EveryCodeHasItsOwnText) {
  std::vector<MMRESULT> codes;
  for (MMRESULT c = MMSYSERR_NOERROR; c <= MMSYSERR_HANDLEBUSY; ++c) codes.push_back(c);
  for (MMRESULT c = WAVERR_BADFORMAT; c <= WAVERR_SYNC; ++c) codes.push_back(c);
  for (MMRESULT c = MMIOERR_FILENOTFOUND; c <= MMIOERR_INVALIDFILE; ++c) codes.push_back(c);

  std::set<std::string> seen;
  for (MMRESULT c : codes) {
    char out[4096];
    char in[4096];
    ASSERT_EQ(waveOutGetErrorText(c, out, sizeof out), MMSYSERR_NOERROR) << c;
    ASSERT_EQ(waveInGetErrorText(c, in, sizeof in), MMSYSERR_NOERROR) << c;
    EXPECT_STREQ(out, in);
    EXPECT_GT(std::strlen(out), 10u) << c;
    EXPECT_TRUE(seen.insert(out).second) << "text shared by code " << c << ": " << out;
  }

  // The buffer starts as "x" so an unknown code visibly empties it along with MMSYSERR_BADERRNUM.
  // Eight bytes take the first 7 characters and the terminator, and a null or zero-sized buffer is
  // a bad parameter.
  char text[8] = "x";
  EXPECT_EQ(waveOutGetErrorText(999, text, sizeof text), MMSYSERR_BADERRNUM);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(waveOutGetErrorText(WAVERR_BADFORMAT, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_EQ(std::strlen(text), 7u) << "a short buffer gets a terminated prefix";
  EXPECT_EQ(waveOutGetErrorText(WAVERR_BADFORMAT, nullptr, 10), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutGetErrorText(WAVERR_BADFORMAT, text, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
