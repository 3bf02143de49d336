// A day's calls as the console keeps them: an answered call with a sound
// played and a recording made into a folder, then a call placed with digits
// sent; `history` lists both, newest first, and `history --csv` writes
// them. The new log lines come where their events happen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/FormTAPIMain.h"
#include "app/console/console_face.h"
#include "audio/tests/riff_builder.h"
#include "platform/testing/test_home.h"
#include "telephony/sim/sim_control.h"

using telephony::sim::Control;

namespace {

// The test window, except that "ring" is an order to the far end, as
// telmora-line gives it from another terminal; other numbers are dialled.
class FarEndForm : public TForm1 {
 public:
  // Built without an owner form, like the test window it extends.
  FarEndForm() : TForm1(nullptr) {}
  // The number "ring" never reaches the base dialler: it makes the simulator ring device 0 with
  // Fay on 5550444, so "call ring" in the script yields an incoming call whose number later names
  // the recording and shows in the history and the CSV; any other number is dialled by TForm1 as
  // usual.
  void CallNumber(const AnsiString& number) override {
    if (number != "ring") return TForm1::CallNumber(number);
    telephony::sim::IncomingCall call;
    call.device = 0;
    call.name = "Fay";
    call.number = "5550444";
    Control::Ring(call);
  }
};

// Reads the whole file as bytes; if the file cannot be opened the range is empty and the result is
// an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each of `lines` found in `text` in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  // `at` moves past each match, so each line must start after the previous one ended; for example
  // "a" then "b" fails on the text "b a", because "b" is sought only after "a".
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = text.find(line, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "'" << line << "' not found in order";
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(ConsoleHistory, TwoCallsWithARecordingAreListedAndExported) {
  TTestHome home;
  telephony::sim::Config config = telephony::sim::DefaultConfig();
  // The simulator runs at a time scale of 0.1 and without its control socket, and stays installed
  // until Control::Reset below.
  config.timeScale = 0.1;
  config.controlSocket = false;
  Control::Install(config);

  // The recordings folder is created empty, so the single entry found in it after the run is the
  // recording that the script made.
  const std::string folder = home.Dir() + "/calls";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  const std::string tone = home.Dir() + "/tone.wav";
  // A short PCM wave with a 4800-byte data chunk, used as the sound that `play` plays.
  std::ofstream(tone, std::ios::binary) << riff::Wave(riff::Fmt(riff::Pcm(1, 8000, 16)) +
                                                      riff::Chunk("data", std::string(4800, '\x40')));
  const std::string csv = home.Dir() + "/calls.csv";

  // Each `wait` holds the script until that text is printed. `wav` first names the tone for
  // `play`, then the folder for `record`, and `max 1` bounds the recording. The CSV path is given
  // twice, so the second export finds the file already there.
  std::istringstream script(
      "open 0\n"
      "call ring\n"
      "wait \"CallerID event\"\n"
      "answer\n"
      "wait CallConnected\n"
      "wav " +
      tone +
      "\n"
      "play\n"
      "wav " +
      folder +
      "\n"
      "max 1\n"
      "record\n"
      "wait \"Recording saved: \" 10\n"
      "hangup\n"
      "wait LINECALLSTATE_IDLE\n"
      "call 5551234\n"
      "wait CallConnected 10\n"
      "digits 12\n"
      "wait \"Digits sent: 12\"\n"
      "hangup\n"
      "wait LINECALLSTATE_IDLE\n"
      "history 5\n"
      "history --csv " +
      csv +
      "\n"
      "history --csv " +
      csv + "\n");
  testing::internal::CaptureStdout();
  // With stopOnFailure the run stops at the first failing command; the refused export is the last
  // line of the script, so every earlier command has run.
  const int status = RunConsoleFace(script, [] { return std::make_unique<FarEndForm>(); }, {.stopOnFailure = true});
  const std::string out = testing::internal::GetCapturedStdout();
  // Reset only after stdout is taken back, so that nothing of the simulator is left for the next
  // test.
  Control::Reset();

  EXPECT_EQ(status, kConsoleCommandFailed) << "only the second export, refused, failed:\n" << out;
  EXPECT_NE(out.find("history: " + csv + " exists already; it is not replaced."), std::string::npos) << out;

  std::vector<std::string> recordings;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) recordings.push_back(entry.path().string());
  ASSERT_EQ(recordings.size(), 1u) << out;
  const std::string recording = recordings[0];
  EXPECT_NE(recording.find("-5550444.wav"), std::string::npos) << "named for the caller: " << recording;
  // The recording must be larger than 46 bytes.
  EXPECT_GT(std::filesystem::file_size(recording), 46u);

  // Other lines may come between these; only their order is checked.
  EXPECT_TRUE(InOrder(out, {"Line opened: device 0 (", "TAPI component called CallConnected Event.",
                            "Play started: " + tone, "Play finished: " + tone + " (", "Recording started: " + recording,
                            "DONE Recording!", "Recording saved: " + recording + " (", "Call dialled: 5551234",
                            "LINECALLSTATE_DIALING]", "Digits sent: 12"}))
      << out;

  // Newest first: the call placed, then the call answered.
  const std::size_t listed = out.find("  out  ");
  ASSERT_NE(listed, std::string::npos) << out;
  // Cuts out the whole row holding "  out  ": it starts after the previous newline and runs
  // through its own newline; for a previous newline at 10 and its own at 30, that is substr(11,
  // 20), characters 11 to 30.
  const std::string outgoing =
      out.substr(out.rfind('\n', listed) + 1, out.find('\n', listed) - out.rfind('\n', listed));
  EXPECT_NE(outgoing.find("  dialled 5551234  "), std::string::npos) << outgoing;
  // The placed call sent 12 and has no files; the answered call counts two, the tone played and
  // the recording.
  EXPECT_NE(outgoing.find("digits -/12  files 0"), std::string::npos) << outgoing;
  // The search starts at the outgoing row, so the incoming row must come after it, as newest-first
  // requires.
  const std::size_t incoming = out.find("  in   Fay 5550444  dialled -", listed);
  ASSERT_NE(incoming, std::string::npos) << out;
  EXPECT_NE(out.find("files 2", incoming), std::string::npos) << "the sound played and the recording: " << out;

  const std::string exported = ReadFile(csv);
  EXPECT_NE(exported.find("5550444"), std::string::npos) << exported;
  EXPECT_NE(exported.find("5551234"), std::string::npos) << exported;
  EXPECT_NE(exported.find(recording), std::string::npos) << exported;
}

}  // namespace
