// A loop test of a SIP line against SIPp sending back every RTP packet it
// gets: the capture lines up with what was played at the echo path's delay,
// the window's loop test passes on loopback and says why when it cannot
// run, and nothing waits without a bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "app/FormTAPIMain.h"
#include "app/checks/loop_capture.h"
#include "app/checks/loop_reference.h"
#include "app/history/call_store.h"
#include "audio/compare/audio_compare.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"
#include "telephony/service_control.h"
#include "telephony/sip/tests/sip_fixture.h"

namespace {

// Frames of a 3 s loop a loaded machine was seen to lose: 3 with three busy
// loops beside the test on two cores.
constexpr std::size_t kFramesLostUnderLoad = 15;

// Noise at speech level, loud from its first sample, so where it starts in
// a recording is plain to see without any correlation.
std::vector<std::int16_t> Noise(std::size_t n) {
  std::mt19937 pick(11);
  std::normal_distribution<double> level(0, 6000);
  std::vector<std::int16_t> out(n);
  for (auto& s : out) s = static_cast<std::int16_t>(std::clamp(level(pick), -30000.0, 30000.0));
  out[0] = 20000;
  return out;
}

// Where the echo starts: the first sample well above the hiss G.711 leaves
// of silence, in ms.
double Onset(const std::vector<std::int16_t>& recorded) {
  for (std::size_t i = 0; i < recorded.size(); ++i)
    if (std::abs(recorded[i]) > 3000) return static_cast<double>(i) / 8.0;
  return -1;
}

// The SIP tests' line, calling SIPp: a bare number goes to its port.
class LoopCaptureOnSip : public siptest::SipCall {
 protected:
  void Configure(siptest::SipDevice& device) override {
    farPort_ = siptest::FreePort();
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
  }
  HCALL DialAndConnect(siptest::Sipp& far) {
    HCALL call = 0;
    EXPECT_GT(lineMakeCall(a_.line, &call, "5551234", 0, nullptr), 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
    return call;
  }
  void HangUp(HCALL call) {
    lineDrop(call, nullptr, 0);
    EXPECT_TRUE(WaitState(LINECALLSTATE_IDLE));
  }
  int farPort_ = 0;
};

TEST_F(LoopCaptureOnSip, TheEchoIsFoundWhereItCameBackAndWhole) {
  siptest::Sipp far("uas_echo.xml", siptest::Sipp::Serve{farPort_}, {"-rtp_echo"});
  const HCALL call = DialAndConnect(far);
  ASSERT_NE(call, 0u);
  const std::vector<std::int16_t> said = Noise(16000);
  const checks::LoopCaptureResult capture = checks::LoopCapture(a_.line, call, said);
  HangUp(call);
  EXPECT_EQ(far.Finish(), 0) << far.Output();

  ASSERT_EQ(capture.error, "");
  EXPECT_EQ(capture.recorded.size(), said.size() + 1500 * 8);
  const double onset = Onset(capture.recorded);
  std::printf("echo path on loopback: %.1f ms\n", onset);
  ASSERT_GT(onset, 0);
  const auto report = audio::compare::Compare(checks::LineSignal(said), checks::LineSignal(capture.recorded));
  ASSERT_TRUE(report.found);
  EXPECT_NEAR(report.delayMs, onset, 5.0);
  // Loopback loses nothing, but a machine busy with other tests (or a
  // sanitizer) can hold the line's audio back for a few frames, and what
  // follows such a gap comes back late.
  EXPECT_LE(report.lostFrames, kFramesLostUnderLoad);
  EXPECT_GT(report.correlation, 0.5);
}

TEST_F(LoopCaptureOnSip, AFarEndThatHangsUpEndsTheCaptureWithWhatItHas) {
  siptest::Sipp far("uas_hangs_up.xml", siptest::Sipp::Serve{farPort_});
  HCALL call = 0;
  ASSERT_GT(lineMakeCall(a_.line, &call, "5551234", 0, nullptr), 0);
  ASSERT_TRUE(WaitState(LINECALLSTATE_CONNECTED)) << far.Output();
  // Ten seconds asked for; the far end hangs up a moment after answering.
  const checks::LoopCaptureResult capture = checks::LoopCapture(a_.line, call, Noise(80000));
  EXPECT_NE(capture.error.find("the call ended"), std::string::npos) << capture.error;
  EXPECT_LT(capture.recorded.size(), 80000u);
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

// The window with a SIP line whose bare numbers go to SIPp, and a reference
// file; each test drives the window's loop test as the script's word will.
class FormLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!siptest::HaveSipp()) GTEST_SKIP() << "sipp is not installed";
    farPort_ = siptest::FreePort();
    siptest::SipDevice device;
    device.aor = "sip:bench@127.0.0.1:" + std::to_string(farPort_);
    device.localPort = 0;
    auto provider = std::make_unique<siptest::SipProvider>(std::vector<siptest::SipDevice>{device});
    auto* sip = provider.get();
    telephony::InstallProvider(std::move(provider));
    telephony::EnsureServiceStarted();
    ASSERT_NE(sip->LocalPort(0), 0) << sip->DownReason(0);

    reference_ = (std::filesystem::path(home_.Dir()) / "a reference.wav").string();
    const std::vector<std::int16_t> samples = Noise(24000);
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream wav(reference_, std::ios::binary);
    const auto le = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) wav.put(static_cast<char>(v >> (8 * i)));
    };
    wav << "RIFF";
    le(36 + bytes, 4);
    wav << "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
    wav << "data";
    le(bytes, 4);
    wav.write(reinterpret_cast<const char*>(samples.data()), bytes);
  }
  void TearDown() override {
    form_.reset();
    telephony::ResetService();
  }

  // The form's log lines that a loop test adds, beside the call's own.
  std::vector<std::string> LoopLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < form_->memoTAPI->Lines.Count(); ++i)
      if (form_->memoTAPI->Lines[i].rfind("Loop test:", 0) == 0) lines.push_back(form_->memoTAPI->Lines[i]);
    return lines;
  }
  bool Logged(const std::string& text) const {
    for (int i = 0; i < form_->memoTAPI->Lines.Count(); ++i)
      if (form_->memoTAPI->Lines[i].find(text) != std::string::npos) return true;
    return false;
  }

  TTestHome home_;
  TScriptedUIScope ui_;
  int farPort_ = 0;
  std::string reference_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(FormLoopTest, AnEchoingFarEndPassesWithARoundTripUnlessTheBoundsSayOtherwise) {
  siptest::Sipp far("uas_echo.xml", siptest::Sipp::Serve{farPort_}, {"-rtp_echo"});
  form_ = std::make_unique<TForm1>(nullptr);
  ASSERT_TRUE(form_->OpenDeviceNumber(0));
  const CheckOutcome outcome = form_->RunLoopTestNow(
      AnsiString("5551234 \"" + reference_ + "\" --max-lost " + std::to_string(kFramesLostUnderLoad)));
  EXPECT_TRUE(outcome.passed) << outcome.failure;
  std::printf("loop test on loopback: %s\n", outcome.figures.c_str());
  std::smatch delay;
  ASSERT_TRUE(std::regex_search(outcome.figures, delay, std::regex(R"(round trip (\d+) ms, lost \d+ of 150 frames)")))
      << outcome.figures;
  EXPECT_GT(std::stoi(delay[1]), 0);
  EXPECT_LT(std::stoi(delay[1]), 1000);
  EXPECT_EQ(LoopLines(), std::vector<std::string>{"Loop test: " + outcome.figures + ": passed"});
  // The call shows as any call does, and is over.
  EXPECT_TRUE(Logged("LINECALLSTATE_CONNECTED"));
  EXPECT_TRUE(Logged("LINECALLSTATE_IDLE"));
  EXPECT_EQ(far.Finish(), 0) << far.Output();

  // The line is free again, and the same round trip fails a bound it cannot meet.
  siptest::Sipp again("uas_echo.xml", siptest::Sipp::Serve{farPort_}, {"-rtp_echo"});
  const CheckOutcome strict = form_->RunLoopTestNow(AnsiString("5551234 \"" + reference_ + "\" --max-delay-ms=1"));
  EXPECT_FALSE(strict.passed);
  EXPECT_EQ(strict.failure.rfind("delay ", 0), 0u) << strict.failure;
  ASSERT_EQ(LoopLines().size(), 2u);
  EXPECT_EQ(LoopLines()[1], "Loop test: " + strict.figures + ": failed (" + strict.failure + ")");
  EXPECT_EQ(again.Finish(), 0) << again.Output();

  // Each round trip stays with its call in the history, newest first.
  history::CallStore* store = form_->CallHistory();
  ASSERT_NE(store, nullptr);
  store->Flush();
  const std::vector<history::CallRecord> calls = store->Last(2);
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].checks.size(), 1u) << i;
    EXPECT_EQ(calls[i].checks[0].kind, "loop");
    EXPECT_EQ(calls[i].checks[0].passed, i == 1);
  }
}

// The bound is shortened through the window's seam; the far end rings on
// and is told the call is off.
class ImpatientForm : public TForm1 {
 public:
  ImpatientForm() : TForm1(nullptr) {}

 protected:
  int LoopTestBoundMs() const override { return 2000; }
};

TEST_F(FormLoopTest, AFarEndThatDoesNotAnswerFailsWithinTheBound) {
  siptest::Sipp far("uas_cancelled.xml", siptest::Sipp::Serve{farPort_});
  form_ = std::make_unique<ImpatientForm>();
  ASSERT_TRUE(form_->OpenDeviceNumber(0));
  const CheckOutcome outcome = form_->RunLoopTestNow(AnsiString("5551234 \"" + reference_ + "\""));
  EXPECT_FALSE(outcome.passed);
  EXPECT_EQ(outcome.failure, "the far end did not answer within 2 s");
  EXPECT_EQ(LoopLines(), std::vector<std::string>{"Loop test: failed: the far end did not answer within 2 s"});
  EXPECT_TRUE(Logged("LINECALLSTATE_IDLE"));
  EXPECT_EQ(far.Finish(), 0) << far.Output();
}

TEST_F(FormLoopTest, ArgumentsThatCannotBeRunPlaceNoCall) {
  form_ = std::make_unique<TForm1>(nullptr);
  EXPECT_EQ(form_->RunLoopTestNow(AnsiString("5551234 \"" + reference_ + "\"")).failure, "no line is open");
  ASSERT_TRUE(form_->OpenDeviceNumber(0));
  const int before = form_->memoTAPI->Lines.Count();
  struct Case {
    std::string arguments;
    std::string failure;  // how it starts
  };
  const Case cases[] = {
      {"", "usage: looptest"},
      {"5551234", "usage: looptest"},
      {"5551234 \"" + reference_, "a quote is not closed"},
      {"5551234 \"" + reference_ + "\" --loudness 3", "unknown option --loudness"},
      {"5551234 \"" + reference_ + "\" --min-snr", "--min-snr needs a value"},
      {"5551234 /nonexistent/reference.wav", "cannot play /nonexistent/reference.wav: "},
      {"5551234 " + home_.Dir(), "cannot play "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CheckOutcome outcome = form_->RunLoopTestNow(AnsiString(c.arguments));
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.failure.rfind(c.failure, 0), 0u) << outcome.failure;
  }
  EXPECT_EQ(form_->memoTAPI->Lines.Count(), before) << "nothing was started, so nothing was logged";
  EXPECT_EQ(form_->CurrentCall(), 0u);
}

}  // namespace
