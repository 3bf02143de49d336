// A line's wave devices: found through lineGetID, usable while a call on
// the line is connected, and backed by the simulated far end.
#include <cstring>

#include "audio/wave.h"
#include "audio/wave_clock.h"
#include "telephony/sim/current.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;

namespace {

// Collects what the simulated far end received on a device, looked up inside WithCurrent. The
// result is empty when there is no current provider or it has no audio.
std::vector<std::vector<std::int16_t>> Heard(DWORD device) {
  std::vector<std::vector<std::int16_t>> heard;
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
    if (p && p->Audio()) heard = p->Audio()->Heard(device);
  });
  return heard;
}

// Installs a manual wave clock, so buffers only advance when the test moves it. The clock is
// cleared before the base teardown runs.
class LineWave : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    audio::SetWaveClock(waveClock);
  }
  void TearDown() override {
    audio::SetWaveClock(nullptr);
    SimTest::TearDown();
  }
  std::shared_ptr<audio::ManualWaveClock> waveClock = std::make_shared<audio::ManualWaveClock>();
};

TEST_F(LineWave, TheFarEndHearsWhatIsPlayedIntoAConnectedCall) {
  // PCM, mono, 8000 Hz, 16-bit, so 2 bytes per frame and 16000 bytes per second.
  constexpr WAVEFORMATEX line{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  const App a = Initialize();
  const HLINE voice = Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  const UINT out = WaveId(voice, "wave/out");
  const UINT in = WaveId(voice, "wave/in");
  const HLINE legacy = Open(a, kLegacyModem, LINECALLPRIVILEGE_MONITOR, 0);
  EXPECT_NE(WaveId(legacy, "wave/out"), out) << "each line has its own devices";

  HWAVEOUT player = 0;
  HWAVEIN recorder = 0;
  // With no call yet, both directions report MMSYSERR_ALLOCATED.
  EXPECT_EQ(waveOutOpen(&player, out, &line, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED) << "no call yet";
  EXPECT_EQ(waveInOpen(&recorder, in, &line, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);

  ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Fay", "5550444"));
  ASSERT_TRUE(Control::WaitIdle());
  // The second drained message carries the offered call. lineAnswer returns a positive request id
  // when the answer is accepted.
  const HCALL call = Drain(a)[1].hDevice;
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  Elapse(200);

  ASSERT_EQ(waveOutOpen(&player, out, &line, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInOpen(&recorder, in, &line, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // 160 samples are 320 bytes, which is 20 ms at 8000 Hz. The 20 ms clock advance below covers
  // exactly one buffer each way.
  std::vector<std::int16_t> samples(160, 77);
  WAVEHDR played{};
  played.lpData = reinterpret_cast<char*>(samples.data());
  played.dwBufferLength = 320;
  // Filled with 1 so that any sample the recorder leaves unwritten would show in the comparison.
  std::vector<std::int16_t> said(160, 1);
  WAVEHDR recorded{};
  recorded.lpData = reinterpret_cast<char*>(said.data());
  recorded.dwBufferLength = 320;
  ASSERT_EQ(waveOutPrepareHeader(player, &played, sizeof played), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(player, &played, sizeof played), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInPrepareHeader(recorder, &recorded, sizeof recorded), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(recorder, &recorded, sizeof recorded), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(recorder), MMSYSERR_NOERROR);
  waveClock->Advance(std::chrono::milliseconds(20));

  EXPECT_TRUE(played.dwFlags & WHDR_DONE);
  EXPECT_EQ(Heard(kVoiceModem), (std::vector<std::vector<std::int16_t>>{samples}));
  EXPECT_TRUE(recorded.dwFlags & WHDR_DONE);
  // The recording must equal the first 160 samples of the default speech, rendered from its start.
  auto script = telephony::sim::RenderSpeech(telephony::sim::DefaultSpeech());
  script.resize(160);
  EXPECT_EQ(said, script) << "the far end says its speech from the start";

  EXPECT_EQ(waveOutUnprepareHeader(player, &played, sizeof played), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInUnprepareHeader(recorder, &recorded, sizeof recorded), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(player), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(recorder), MMSYSERR_NOERROR);
}

}  // namespace
