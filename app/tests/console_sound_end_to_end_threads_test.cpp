// Playing and recording as an operator does it on the console, against the
// simulated line: the far end hears what was played, the recording holds
// exactly what the far end said, and the far end hanging up ends a
// recording with its result line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "audio/tests/riff_builder.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/current.h"
#include "telephony/sim/sim_control.h"
#include "telephony/sim/sim_provider.h"

using telephony::sim::Control;

namespace {

constexpr DWORD kVoiceModem = 0;

std::vector<std::int16_t> Pattern(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  // Loud in both bytes of every sample, so no stretch of it reads as silence.
  for (std::size_t i = 0; i < count; ++i) {
    const int magnitude = 0x4000 + static_cast<int>(i % 256) * 16;
    samples[i] = static_cast<std::int16_t>(i % 2 ? magnitude : -magnitude);
  }
  return samples;
}

std::string Bytes(const std::vector<std::int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(std::int16_t));
}

void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream(path, std::ios::binary) << riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16)) +
                                                      riff::Chunk("data", Bytes(samples)));
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void Say(const std::vector<std::int16_t>& samples) {
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
    if (p && p->Audio()) p->Audio()->Say(kVoiceModem, samples);
  });
}

std::vector<std::vector<std::int16_t>> Heard() {
  std::vector<std::vector<std::int16_t>> heard;
  telephony::sim::WithCurrent([&](telephony::sim::SimProvider* p) {
    if (p && p->Audio()) heard = p->Audio()->Heard(kVoiceModem);
  });
  return heard;
}

// The test window, except that the numbers a script calls are orders to
// the far end, as telmora-line gives them from another terminal.
class FarEndForm : public TForm1 {
 public:
  FarEndForm() : TForm1(nullptr) {}
  std::vector<std::int16_t> firstWords = Pattern(8000);  // one second
  std::vector<std::int16_t> longWords = Pattern(40000);  // longer than the second call lasts

  void CallNumber(const AnsiString& order) override {
    telephony::sim::IncomingCall call;
    call.device = kVoiceModem;
    call.name = "Fay";
    call.number = "5550444";
    if (order == "ring") {
      Control::Ring(call);
    } else if (order == "ring-and-hang-up") {
      call.hangupAfterMs = 15000;  // 1.5 s at the test's pace
      Control::Ring(call);
    } else if (order == "say") {
      Say(firstWords);
    } else if (order == "say-long") {
      Say(longWords);
    }
  }
};

TEST(ConsoleSoundOnTheSimulatedLine, PlaysRecordsAndEndsARecordingWhenTheFarEndHangsUp) {
  TTestHome home;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  config.timeScale = 0.1;
  config.controlSocket = false;
  Control::Install(config);

  const std::string folder = std::filesystem::temp_directory_path() / ("telmora-sound-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<std::int16_t> tone = Pattern(2400);  // 0.3 s
  WriteWav(folder + "/tone.wav", tone);
  FarEndForm* form = nullptr;

  std::istringstream script(
      "open 0\n"
      "call ring\n"
      "wait \"CallerID event\"\n"
      "answer\n"
      "wait CallConnected\n"
      "wav " +
      folder +
      "/tone.wav\n"
      "play\n"
      "call say\n"
      "wav " +
      folder +
      "/said.wav\n"
      "max 1\n"
      "record\n"
      "wait \"DONE Recording!\" 10\n"
      "hangup\n"
      "wait LINECALLSTATE_IDLE\n"
      "call ring-and-hang-up\n"
      "wait \"CallerID event\"\n"
      "answer\n"
      "wait CallConnected\n"
      "call say-long\n"
      "wav " +
      folder +
      "/cut.wav\n"
      "max 30\n"
      "record\n"
      "wait \"DONE Recording!\" 10\n");
  testing::internal::CaptureStdout();
  const int status = RunConsoleFace(script,
                                    [&] {
                                      auto f = std::make_unique<FarEndForm>();
                                      form = f.get();
                                      return f;
                                    },
                                    {.stopOnFailure = true});
  const std::string out = testing::internal::GetCapturedStdout();
  const auto heard = Heard();
  Control::Reset();

  EXPECT_EQ(status, 0) << out;
  ASSERT_FALSE(heard.empty()) << out;
  EXPECT_EQ(heard[0], tone) << "the first call's far end heard the tone, and only it";

  // The 46-byte header, then exactly the one second the far end said.
  const std::string said = ReadFile(folder + "/said.wav");
  ASSERT_EQ(said.size(), 46u + 16000u) << out;
  EXPECT_EQ(said.substr(0, 4), "RIFF");
  EXPECT_EQ(said.substr(46), Bytes(Pattern(8000)));

  // Cut short by the far end: what was recorded is how its words began.
  const std::string cut = ReadFile(folder + "/cut.wav");
  ASSERT_GT(cut.size(), 46u) << out;
  EXPECT_EQ(cut.substr(46), Bytes(Pattern(40000)).substr(0, cut.size() - 46));
  const std::size_t hungUp = out.rfind("TAPI component called CallDisconnected Event.");
  const std::size_t done = out.rfind("DONE Recording!");
  EXPECT_NE(hungUp, std::string::npos) << out;
  EXPECT_LT(hungUp, done) << out;
  std::filesystem::remove_all(folder);
}

}  // namespace
