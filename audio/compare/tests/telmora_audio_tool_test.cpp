// The program as a script runs it: what it prints and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "audio/compare/tests/test_signals.h"
#include "audio/tests/test_folder.h"

namespace {

struct Outcome {
  // status stays -1 unless the child exited normally.
  int status = -1;
  std::string out, err;
};

// Runs the built tool through the shell with args pasted in as they are, so callers quote their
// own paths. stdout and stderr go to files in the folder and are read back after the run.
Outcome Tool(const TestFolder& folder, const std::string& args) {
  const std::string out = folder.Path("out.txt"), err = folder.Path("err.txt");
  const int raw =
      std::system((std::string("'") + TELMORA_AUDIO_TOOL + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
  Outcome run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::stringstream o, e;
  o << std::ifstream(out).rdbuf();
  e << std::ifstream(err).rdbuf();
  run.out = o.str();
  run.err = e.str();
  return run;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const audio::compare::Signal speech = test_signals::Speech(8000, 3, 11);
    // 400 samples of silence at 8 kHz is 50 ms, the delay the cases expect. Halving every sample
    // gives 20*log10(0.5) ≈ -6.0 dB of gain.
    std::vector<float> late(400, 0.0f);
    late.insert(late.end(), speech.samples.begin(), speech.samples.end());
    for (float& v : late) v *= 0.5f;
    // Paths are kept already single-quoted for pasting into the command line.
    reference_ = "'" + folder_.Write("reference.wav", test_signals::Pcm16Wav(speech.samples, 8000)) + "'";
    recording_ = "'" + folder_.Write("recording.wav", test_signals::Pcm16Wav(late, 8000)) + "'";
    other_ =
        "'" + folder_.Write("other.wav", test_signals::Pcm16Wav(test_signals::Speech(8000, 3, 12).samples, 8000)) + "'";
  }

  TestFolder folder_;
  std::string reference_, recording_, other_;
};

// A limit of 6.5 passes a -6.0 dB gain while a limit of 3 misses it, so the gain limit applies to
// its size.
TEST_F(ToolTest, ExitsZeroOnePassOrFail) {
  const struct {
    const char* name;
    std::string args;
    int status;
    const char* shows;
  } cases[] = {
      {"found, nothing asked", "compare " + reference_ + " " + recording_, 0, "reference found at 50.0 ms"},
      {"within thresholds", "compare " + reference_ + " " + recording_ + " --max-gain-db 6.5 --max-lost=0", 0, "pass"},
      {"gain too low", "compare " + reference_ + " " + recording_ + " --max-gain-db=3", 1, "miss: gain -6.0 dB"},
      {"not found", "compare " + reference_ + " " + other_, 1, "reference not found"},
      {"json, options first", "compare --json --max-lost 0 " + reference_ + " " + recording_, 0, "\"delayMs\":50.000"},
      {"help", "--help", 0, "usage: telmora-audio compare"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Tool(folder_, c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
    // stderr stays empty in every case here, including a failed judgement or a reference not
    // found.
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(ToolTest, ExitsTwoWithOneLineOnBadInput) {
  const std::string fifo = folder_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string odd = folder_.Write("name\x1b[31m.wav", "not a wave");
  const struct {
    const char* name;
    std::string args;
    std::string says;
  } cases[] = {
      {"no command", "", "no command"},
      {"unknown command", "judge a b", "unknown command judge"},
      {"one file", "compare " + reference_, "needs a REFERENCE and a RECORDING"},
      {"three files", "compare " + reference_ + " " + recording_ + " " + other_, "needs a REFERENCE and a RECORDING"},
      {"unknown option", "compare " + reference_ + " " + recording_ + " --loud", "unknown option --loud"},
      {"missing file", "compare " + reference_ + " '" + folder_.Path("none.wav") + "'", "recording "},
      {"fifo", "compare '" + fifo + "' " + recording_, "reference " + fifo + ": not a regular file"},
      // The name is shown with its control characters taken out.
      {"odd name", "compare '" + odd + "' " + recording_, "name?[31m.wav: not a WAV file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = Tool(folder_, c.args);
    // Bad input exits 2, apart from the 1 given for a failed judgement.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // The only newline is the last character, so the message is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // Nothing may reach stdout when the input is refused.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
