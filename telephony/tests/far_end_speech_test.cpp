// The far end's voice: scripted speech from the device file, what tests and
// telmora-line give it to say, and what each call heard.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/tests/riff_builder.h"
#include "audio/wave.h"
#include "audio/wave_clock.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/commands.h"
#include "telephony/sim/control_socket.h"
#include "telephony/sim/current.h"
#include "telephony/sim/sim_provider.h"
#include "telephony/sim/wave_file.h"
#include "telephony/tests/sim_fixture.h"

using namespace teltest;
using telephony::sim::ParseConfig;
using telephony::sim::SpeechItem;
using Samples = std::vector<std::int16_t>;

namespace {

// 8 kHz mono 16-bit PCM, 16000 bytes a second and 2 bytes a frame: the format both wave devices
// are opened with. It is why Listen and Play count 8 samples per millisecond.
constexpr WAVEFORMATEX kLine{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

telephony::sim::SimAudio* Audio() {
  telephony::sim::SimAudio* audio = nullptr;
  // Runs under WithCurrent and yields null when no provider is installed, so it is only usable
  // after Start.
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) { audio = p ? p->Audio() : nullptr; });
  return audio;
}

// The longest run of bytes that the recorder's silence detector would take
// for quiet: both bytes of a sample within ±4 when read as signed 8-bit.
std::size_t LongestQuietBytes(const Samples& samples) {
  // run counts consecutive quiet bytes across sample boundaries and drops to zero at any louder
  // byte. A zero sample adds two quiet bytes, so a run of 20 means ten near-silent samples in a
  // row.
  std::size_t run = 0, longest = 0;
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    // Low byte first, then high byte. The sample 0x0010, for example, gives 16 and 0: the 16
    // resets the run, and the 0 starts a new one.
    for (int b : {static_cast<std::int8_t>(u & 0xFF), static_cast<std::int8_t>(u >> 8)}) {
      run = (b >= -4 && b <= 4) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// A connected incoming call on the voice modem, and its wave devices.
class FarEnd : public ::testing::Test {
 protected:
  // With this clock installed, wave buffers complete only when the test advances waveClock.
  void SetUp() override { audio::SetWaveClock(waveClock); }
  // Devices are closed first, then the installed configuration is reset. The clock is removed
  // last, since the devices were opened under it.
  void TearDown() override {
    if (recorder) waveInClose(recorder);
    if (player) waveOutClose(player);
    Control::Reset();
    audio::SetWaveClock(nullptr);
  }

  void Start(telephony::sim::Config config) {
    // Whatever config a test passes, the provider's clock is made manual, so it too moves only
    // through Elapse.
    config.manualClock = true;
    Control::Install(config);
    Control::WaitIdle();
    a = Initialize();
    // The line is opened as owner on the voice modem for interactive voice; Listen and Play find
    // their wave devices through it.
    line = Open(a, kVoiceModem, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_INTERACTIVEVOICE);
  }

  void Connect() {
    ASSERT_NO_THROW(Control::Ring(kVoiceModem, "Fay", "5550444"));
    ASSERT_TRUE(Control::WaitIdle());
    // The new call's handle comes from the second message drained after the ring.
    call = Drain(a)[1].hDevice;
    // A positive return is the request id of an asynchronous answer; the 200 ms that follow let it
    // complete.
    ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
    Elapse(200);
  }

  // What the far end says in the next ms milliseconds.
  Samples Listen(int ms) {
    // The recorder opens once and stays open, so successive Listens continue one stream from the
    // far end.
    if (!recorder) {
      EXPECT_EQ(waveInOpen(&recorder, WaveId(line, "wave/in"), &kLine, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    }
    // The buffer is prefilled with 1, so any sample the recorder leaves unwritten differs from the
    // zeros of silence.
    Samples said(static_cast<std::size_t>(ms) * 8, 1);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(said.data());
    header.dwBufferLength = static_cast<DWORD>(said.size() * 2);
    EXPECT_EQ(waveInPrepareHeader(recorder, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(recorder, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(recorder), MMSYSERR_NOERROR);
    // Advancing exactly ms fills the ms*8 samples, and WHDR_DONE must already be set afterwards.
    waveClock->Advance(std::chrono::milliseconds(ms));
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    waveInUnprepareHeader(recorder, &header, sizeof header);
    return said;
  }

  // Taken by value, so the buffer handed to waveOutWrite lives until playback is done.
  void Play(Samples samples) {
    if (!player) {
      EXPECT_EQ(waveOutOpen(&player, WaveId(line, "wave/out"), &kLine, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    }
    WAVEHDR header{};
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * 2);
    EXPECT_EQ(waveOutPrepareHeader(player, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(player, &header, sizeof header), MMSYSERR_NOERROR);
    // 20 ms past the buffer's length makes sure it completes: 800 samples advance the clock by 120
    // ms.
    waveClock->Advance(std::chrono::milliseconds(samples.size() / 8 + 20));
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    waveOutUnprepareHeader(player, &header, sizeof header);
  }

  std::shared_ptr<audio::ManualWaveClock> waveClock = std::make_shared<audio::ManualWaveClock>();
  App a;
  HLINE line = 0;
  HCALL call = 0;
  HWAVEIN recorder = 0;
  HWAVEOUT player = 0;
};

// 3200 ms is 25600 samples. The first 24000 are the three seconds of speech, and the last 1600
// must be zero.
TEST_F(FarEnd, ByDefaultItSaysThreeAudibleSecondsAndThenExactZeros) {
  Start(ManualConfig());
  Connect();
  Samples said = Listen(3200);
  const Samples quiet(said.begin() + 24000, said.end());
  said.resize(24000);
  // Fewer than 20 quiet bytes in a row means no ten consecutive near-silent samples anywhere in
  // the speech.
  EXPECT_LT(LongestQuietBytes(said), 20u) << "a recording must not end inside the default speech";
  EXPECT_EQ(quiet, Samples(quiet.size(), 0));
}

TEST_F(FarEnd, SayReplacesTheScriptWithExactlyWhatItIsGiven) {
  Start(ManualConfig());
  // Both calls before the connect count: the far end says 5, 6, 7 and then only zeros.
  Audio()->Say(kVoiceModem, {5, 6});
  Audio()->Say(kVoiceModem, {7});
  Connect();
  Samples expected(160, 0);
  expected[0] = 5, expected[1] = 6, expected[2] = 7;
  EXPECT_EQ(Listen(20), expected) << "nothing of the default speech before or after";

  // Said during a call, the rest of the script goes as well.
  ASSERT_NO_THROW(Control::HangUp(kVoiceModem));
  ASSERT_TRUE(Control::WaitIdle());
  Elapse(100);
  // Zeroed after closing so the next Listen opens a fresh recorder for the new call, and TearDown
  // skips it.
  waveInClose(recorder);
  recorder = 0;
  Drain(a);
  Connect();
  EXPECT_NE(Listen(20), Samples(160, 0)) << "the next call has its script again";
  // Said mid-call, 9 comes at once and what the script still had to say is gone.
  Audio()->Say(kVoiceModem, {9});
  Samples after(160, 0);
  after[0] = 9;
  EXPECT_EQ(Listen(20), after);
}

TEST_F(FarEnd, ScriptItemsFollowEachOtherAndAnOutgoingRuleWinsForItsNumbers) {
  TTestHome home;
  const std::string file = home.Dir() + "/hello.wav";
  // Three samples for the file item. The speech then lays out as samples 0-2 from the file, 3-10
  // of silence, 11-18 of tone, 19-26 of noise, and zeros after.
  telephony::sim::WriteWaveFile(file, Samples{100, -100, 200});
  auto config = ParseConfig(R"(
[service]
control_socket = false
[[device]]
media_modes = ["interactivevoice"]
wave_in = 0
wave_out = 0
speech = [ {file = "hello.wav"}, {silence_ms = 1}, {tone = 1000, ms = 1, level = 0}, {noise_ms = 1, level = -6} ]
[[device.outgoing]]
pattern = "555*"
speech = [ {tone = 2000, ms = 1, level = -6} ]
)",
                            home.Dir() + "/devices.toml");
  Start(config);
  Connect();
  const Samples said = Listen(20);
  EXPECT_EQ(Samples(said.begin(), said.begin() + 11), (Samples{100, -100, 200, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 1 kHz at full scale: a quarter period up is the peak.
  EXPECT_EQ(said[13], 32767);
  EXPECT_EQ(said[17], -32767);
  // -6 dB of 32767 is about 0.501 of it, 16422, which bounds every noise sample.
  for (int i = 19; i < 27; ++i) EXPECT_LE(std::abs(said[i]), 16422) << i;
  EXPECT_EQ(Samples(said.begin() + 27, said.end()), Samples(said.size() - 27, 0));
  ASSERT_NO_THROW(Control::HangUp(kVoiceModem));
  ASSERT_TRUE(Control::WaitIdle());
  Elapse(100);
  waveInClose(recorder);
  recorder = 0;
  Drain(a);

  // The incoming call's number is kept so the loop below can tell when the outgoing call has
  // connected.
  const auto incoming = Audio()->LastHeard(kVoiceModem).call;
  HCALL outgoing = 0;
  ASSERT_GT(lineMakeCall(line, &outgoing, "5551234", 0, nullptr), 0);
  // Steps of one second, up to 30, until the far end's latest hearing belongs to a call other than
  // the incoming one.
  for (int i = 0; i < 30 && Audio()->LastHeard(kVoiceModem).call == incoming; ++i) Elapse(1000);
  const Samples rule = Listen(20);
  // 2 kHz has a 4-sample period, so sample 1 is the peak at -6 dB. One millisecond is 8 samples,
  // so sample 8 is already past the rule's tone.
  EXPECT_EQ(rule[1], 16422) << "the rule's 2 kHz tone at -6 dB, not the device's file";
  EXPECT_EQ(rule[8], 0);
}

TEST_F(FarEnd, AFileGoneSinceLoadingIsLoggedAndTheCallIsSilent) {
  TTestHome home;
  const std::string file = home.Dir() + "/gone.wav";
  telephony::sim::WriteWaveFile(file, Samples{1, 2, 3});
  auto config = ManualConfig();
  config.devices[0].speech =
      ParseConfig("[[device]]\nmedia_modes = [\"interactivevoice\"]\nspeech = [ {file = \"" + file + "\"} ]\n",
                  "devices.toml")
          .devices[0]
          .speech;
  // Removed after the config has been parsed and checked, so the missing file surfaces only when
  // the call tries to say it.
  std::filesystem::remove(file);
  Start(config);
  Connect();
  EXPECT_EQ(Listen(20), Samples(160, 0));
  bool logged = false;
  for (const auto& event : Control::FarEnd())
    logged = logged || (event.kind == telephony::sim::FarEndEvent::Kind::CannotSay &&
                        event.detail.find(file + ": cannot open") != std::string::npos);
  EXPECT_TRUE(logged);
}

TEST(FarEndSpeech, DeviceFileSpeechIsCheckedAtLoad) {
  TTestHome home;
  telephony::sim::WriteWaveFile(home.Dir() + "/ok.wav", Samples{1});
  { std::ofstream(home.Dir() + "/text.wav") << "hello"; }
  const std::string h = "[[device]]\nmedia_modes = [\"interactivevoice\"]\n";
  struct Row {
    std::string speech;
    std::string error;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {"[]", ""},
      {"[ {file = \"ok.wav\"}, {silence_ms = 0}, {tone = 440, ms = 10}, {noise_ms = 5, level = -90} ]", ""},
      {"[ {file = \"gone.wav\"} ]",
       "devices.toml:3: device[0].speech[0].file: " + home.Dir() + "/gone.wav: cannot open"},
      {"[ {file = \"text.wav\"} ]", "device[0].speech[0].file: " + home.Dir() + "/text.wav: not a WAV file"},
      {"[ {tone = 440} ]", "device[0].speech[0].ms: missing"},
      {"[ {tone = 440, ms = 10, noise_ms = 5} ]", "device[0].speech[0]: expected exactly one of"},
      {"[ {} ]", "device[0].speech[0]: expected exactly one of"},
      {"[ {silence_ms = 5, level = -3} ]", "device[0].speech[0].level: only a tone or noise"},
      {"[ {noise_ms = 5, ms = 3} ]", "device[0].speech[0].ms: only a tone takes ms"},
      {"[ {tone = 440, ms = 10, level = 3} ]", "device[0].speech[0].level: out of range"},
      {"[ {tone = 0, ms = 10} ]", "device[0].speech[0].tone: out of range"},
      {"[ {silence_ms = 600001} ]", "device[0].speech[0].silence_ms: out of range"},
      {"[ {beep = 1} ]", "device[0].speech[0].beep: unknown key"},
      {"[ 5 ]", "device[0].speech[0]: expected {file=...}"},
      {"\"hello.wav\"", "device[0].speech: expected a list"},
  };
  for (const Row& row : rows) {
    std::string error;
    try {
      ParseConfig(h + "speech = " + row.speech + "\n", home.Dir() + "/devices.toml");
    } catch (const telephony::DeviceFileError& e) {
      error = e.what();
    }
    if (row.error.empty()) {
      EXPECT_EQ(error, "") << row.speech;
    } else {
      // A row passes if the message contains its text anywhere, so a prefix such as the file and
      // line may come first.
      EXPECT_NE(error.find(row.error), std::string::npos) << row.speech << " gave: " << error;
    }
  }

  const auto parsed = ParseConfig(h + "speech = [ {file = \"sub/../ok.wav\"} ]\n[service]\nheard_folder = \"heard\"\n",
                                  home.Dir() + "/devices.toml");
  // The path is resolved against the device file's folder and normalized, so "sub/../" is dropped.
  EXPECT_EQ(parsed.devices[0].speech[0].file, home.Dir() + "/ok.wav");
  EXPECT_EQ(parsed.heardFolder, home.Dir() + "/heard");
  // A device without a speech key says DefaultSpeech.
  EXPECT_EQ(ParseConfig(h, "devices.toml").devices[0].speech, telephony::sim::DefaultSpeech());
  EXPECT_EQ(telephony::sim::DefaultConfig().devices[0].speech, telephony::sim::DefaultSpeech())
      << "the printed default shows what a device without speech says";
}

// A bench with its control socket and a folder for what calls heard.
class FarEndBench : public FarEnd {
 protected:
  void SetUp() override {
    FarEnd::SetUp();
    auto config = ManualConfig();
    config.controlSocket = true;
    // home is constructed before SetUp runs, so the heard folder can lie inside it.
    config.heardFolder = home.Dir() + "/heard";
    Start(config);
  }
  std::string Send(std::vector<std::string> args) {
    return telephony::sim::SendCommand(telephony::sim::ControlSocketPath(), args);
  }
  std::string Refusal(std::vector<std::string> args) {
    try {
      Send(args);
    } catch (const telephony::sim::CommandRefused& refused) {
      return refused.what();
    }
    // An accepted command yields "(taken)", which matches none of the refusal texts expected of
    // it.
    return "(taken)";
  }
  TTestHome home;
};

TEST_F(FarEndBench, SayOverTheSocketInterruptsAndConvertsAnyPlayableFile) {
  // 16 kHz 8-bit stereo: each frame averages to one level, every other
  // frame dropped by the resampling.
  const std::string odd = home.Dir() + "/odd.wav";
  std::string frames;
  // 1600 frames at 16 kHz are 0.1 s, or 800 samples once resampled to 8 kHz.
  for (int i = 0; i < 1600; ++i) frames += std::string{'\xC0', '\xC0'};
  std::ofstream(odd, std::ios::binary) << riff::Wave(riff::Fmt(riff::Pcm(2, 16000, 8)) + riff::Chunk("data", frames));
  std::ofstream(home.Dir() + "/text.wav") << "hello";

  EXPECT_EQ(Refusal({"say", "--device", "0", odd}), "no connected call on device 0");
  Connect();
  Listen(20);  // part of the script
  EXPECT_EQ(Send({"say", "--device", "0", odd}), "far end of device 0 says " + odd);
  const Samples said = Listen(120);
  // 8-bit PCM is unsigned with 128 as zero. 0xC0 is 64 above it, 0x40*256 = 16384 at 16 bits. The
  // first ten and last forty of the 800 samples are left unchecked around the edges of the
  // resampling.
  for (std::size_t i = 10; i < 770; ++i) ASSERT_NEAR(said[i], 0x40 * 256, 300) << i;
  EXPECT_EQ(Samples(said.begin() + 810, said.end()), Samples(said.size() - 810, 0)) << "the script does not resume";

  const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
      {{"say", "--device", "0", home.Dir() + "/none.wav"}, "cannot say " + home.Dir() + "/none.wav: cannot open"},
      {{"say", "--device", "0", home.Dir() + "/text.wav"}, "cannot say " + home.Dir() + "/text.wav: not a WAV file"},
      {{"say", "--device", "7", odd}, "no device 7"},
      {{"say", "--device", "0"}, "say needs a WAV file"},
      {{"heard", "--device", "0"}, "heard needs --out FILE"},
      {{"heard", "--device", "1", "--out", "x.wav"}, "no call has connected on device 1"},
  };
  // rfind(text, 0) == 0 holds only if the refusal begins with text.
  for (const auto& [args, text] : refusals) EXPECT_EQ(Refusal(args).rfind(text, 0), 0u) << Refusal(args);
}

TEST_F(FarEndBench, EachCallsHearingIsSavedAndShownInTheStatus) {
  Connect();
  Samples first(800);
  // 800 samples are 0.10 s, with values from -2000 to 3593.
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::int16_t>(i * 7 - 2000);
  Play(first);
  EXPECT_NE(Send({"status"}).find("current call 1 heard 0.10 s (800 samples)\n"), std::string::npos)
      << Send({"status"});

  ASSERT_NO_THROW(Control::HangUp(kVoiceModem));
  ASSERT_TRUE(Control::WaitIdle());
  const auto last = Audio()->LastHeard(kVoiceModem);
  ASSERT_FALSE(last.savedTo.empty());
  EXPECT_EQ(telephony::sim::ReadWaveFile(last.savedTo), first);
  // A 44-byte WAV header plus 800 samples of 2 bytes each.
  EXPECT_EQ(std::filesystem::file_size(last.savedTo), 44u + 1600u);
  EXPECT_NE(Send({"status"}).find("last call 1 heard 0.10 s (800 samples), saved to " + last.savedTo),
            std::string::npos);

  const std::string out = home.Dir() + "/again.wav";
  EXPECT_EQ(Send({"heard", "--device", "0", "--out", out}), "call 1 heard 0.10 s (800 samples), saved to " + out);
  EXPECT_EQ(telephony::sim::ReadWaveFile(out), first);
}

TEST(FarEndHearing, AFolderThatCannotBeWrittenIsReportedNotTakenForSaved) {
  TTestHome home;
  std::ofstream(home.Dir() + "/taken") << "a file where the folder should be";
  // The folder path names a regular file, so saving beneath it must fail.
  telephony::sim::SimAudio audio([](DWORD) -> telephony::CallKey { return 0; }, home.Dir() + "/taken", 4);
  audio.CallConnected(0, 1, {});
  // The failure message names the path it tried, while savedTo stays empty.
  EXPECT_NE(audio.CallEnded(0, 1).find(home.Dir() + "/taken/heard-device0-"), std::string::npos);
  EXPECT_EQ(audio.LastHeard(0).savedTo, "");
  EXPECT_EQ(audio.CallEnded(0, 1), "") << "a call ends once";
}

// Its own suite, after the others: they count on the call numbers they see.
using FarEndLimit = FarEnd;

TEST_F(FarEndLimit, ACallKeepsTheStartOfWhatItHeardUpToTheLimit) {
  auto config = ManualConfig();
  config.heardSeconds = 1;
  Start(config);
  Connect();
  Samples played(12000);  // a second and a half
  // For i below 12000, i % 30000 is i itself, so every sample is distinct and any shift in what
  // was kept would show.
  for (std::size_t i = 0; i < played.size(); ++i) played[i] = static_cast<std::int16_t>(i % 30000);
  Play(Samples(played.begin(), played.begin() + 4000));
  EXPECT_FALSE(Audio()->LastHeard(kVoiceModem).cut);
  // One second keeps 8000 samples. After the first 4000, this buffer of 8000 crosses the limit
  // halfway through.
  Play(Samples(played.begin() + 4000, played.end()));  // crosses the limit inside one buffer
  // Played after the limit, so none of it may appear in what was kept.
  Play(Samples(800, 1));

  const auto heard = Audio()->LastHeard(kVoiceModem);
  EXPECT_EQ(heard.samples, Samples(played.begin(), played.begin() + 8000));
  EXPECT_TRUE(heard.cut);
  EXPECT_NE(Control::Status().find("heard 1.00 s (8000 samples), the rest not kept"), std::string::npos)
      << Control::Status();
  TTestHome home;
  EXPECT_EQ(Control::SaveHeard(kVoiceModem, home.Dir() + "/h.wav"),
            "call " + std::to_string(heard.call) + " heard 1.00 s (8000 samples), the rest not kept, saved to " +
                home.Dir() + "/h.wav");
  // The same, in memory, for a check of the call's audio.
  const Control::HeardAudio inMemory = Control::Heard(kVoiceModem);
  EXPECT_EQ(inMemory.samples, heard.samples);
  EXPECT_EQ(inMemory.call, heard.call);
  EXPECT_TRUE(inMemory.cut);
  EXPECT_EQ(inMemory.rate, 8000);
  try {
    // 99 is not a simulated line, so Heard must throw CommandRefused rather than return.
    Control::Heard(99);
    ADD_FAILURE() << "a device that is no simulated line has no ear to read";
  } catch (const telephony::sim::CommandRefused& refused) {
    EXPECT_NE(std::string(refused.what()).find("simulated line only"), std::string::npos) << refused.what();
  }
  EXPECT_EQ(
      ParseConfig("[service]\nheard_seconds = 2\n[[device]]\nmedia_modes = [\"interactivevoice\"]\n", "devices.toml")
          .heardSeconds,
      2);
}

}  // namespace

TEST_F(FarEndBench, PressedDigitsComeBeforeTheRestOfTheSpeechAndAreRecordedFromTheirStart) {
  EXPECT_EQ(Refusal({"digits", "--device", "0", "12"}), "no connected call on device 0");
  Connect();
  Listen(20);  // part of the script
  // Only the on time is given here; the recorder below expects 100 ms off.
  EXPECT_EQ(Send({"digits", "--device", "0", "--on-ms", "60", "12"}), "far end of device 0 presses 12");
  // The line's own ear has long taken them in; a recorder opened now still
  // gets them from their first sample, then the rest of the script.
  Elapse(2000);
  // Two keys at 60 ms on and 100 ms off: 320 ms, or 2560 samples, hence the 340 ms Listen.
  const Samples keys = telephony::sim::DigitSamples("12", 60, 100);
  const Samples said = Listen(static_cast<int>(keys.size() / 8) + 20);
  EXPECT_EQ(Samples(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(keys.size())), keys);
  // The last 20 ms are not silent, so the script resumed after the keys.
  EXPECT_NE(Samples(said.end() - 160, said.end()), Samples(160, 0)) << "the script goes on";

  const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
      {{"digits", "--device", "0", "12x"}, "digits: 'x' is not a digit (0-9, *, #, A-D)"},
      {{"digits", "--device", "0", "1\n2"}, "digits: a control character or space is not a digit"},
      {{"digits", "--device", "0", std::string(65, '5')}, "digits: more than 64 digits"},
      {{"digits", "--device", "0", "--on-ms", "5", "1"}, "digits: 5 ms is out of range (10 to 10000)"},
      {{"digits", "--device", "0", "--off-ms", "x", "1"}, "--off-ms: 'x' is not a number"},
      {{"digits", "--device", "0"}, "digits needs the digits to press"},
      {{"digits", "1", "2"}, "digits takes one run of digits"},
      {{"digits", "--device", "7", "1"}, "no device 7"},
  };
  for (const auto& [args, text] : refusals) EXPECT_EQ(Refusal(args).rfind(text, 0), 0u) << Refusal(args);
}

TEST_F(FarEndBench, TheStatusShowsTheLastDigitsAndTonesTheFarEndHeard) {
  Connect();
  // 36 digits at 50 ms on and 50 ms off take 3600 ms of playing before the dial tone.
  Samples played = telephony::sim::DigitSamples("0123456789*#ABCD0123456789*#ABCD9876", 50, 50);
  for (int i = 0; i < 12000; ++i) {  // a second and a half of dial tone
    const double t = i / 8000.0;
    // Two sines of 8000 each, 350 and 440 Hz, peak below 16000, so the cast stays in range.
    played.push_back(static_cast<std::int16_t>(8000 * (std::sin(2 * M_PI * 350 * t) + std::sin(2 * M_PI * 440 * t))));
  }
  Play(played);
  const auto heard = Audio()->LastHeard(kVoiceModem);
  ASSERT_EQ(heard.digits.size(), 36u);
  for (const auto& digit : heard.digits) EXPECT_NEAR(digit.ms, 50, 25) << digit.digit;
  const std::string status = Send({"status"});
  // The status shows "..." and the last 32 of the 36 digits, with the full count in brackets.
  EXPECT_NE(status.find("\n  far end heard digits ...456789*#ABCD0123456789*#ABCD9876 (36, last at "),
            std::string::npos)
      << status;
  EXPECT_NE(status.find("\n  far end heard tones dial tone\n"), std::string::npos) << status;
}
