// What a script line asks for, and the file --script names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_line.h"
#include "app/console_face_script.h"
#include "app/script_file.h"
#include "platform/testing/test_home.h"

namespace {

using Kind = ScriptCommand::Kind;

TEST(ScriptCommandParse, WaitOpenAndCallWithTheirArguments) {
  const struct {
    const char* line;
    Kind kind;
    const char* text = "";
    double seconds = kDefaultWaitSeconds;
    unsigned long device = 0;
  } cases[] = {
      {"wait connected", Kind::Wait, "connected"},
      {"  WAIT\tLINECALLSTATE_IDLE   5 ", Kind::Wait, "LINECALLSTATE_IDLE", 5},
      {"wait \"call is connected\" 0.5", Kind::Wait, "call is connected", 0.5},
      {"wait \"say \\\"hi\\\" \\\\ now\"", Kind::Wait, "say \"hi\" \\ now"},
      {"wait x 0", Kind::Wait, "x", 0},
      {"wait x 86400", Kind::Wait, "x", 86400},
      {"open", Kind::Other},
      {"open 0", Kind::Open, "", kDefaultWaitSeconds, 0},
      {"Open 12", Kind::Open, "", kDefaultWaitSeconds, 12},
      {"call", Kind::Other},
      {"call 5551234", Kind::Call, "5551234"},
      {"call \"555 1234\"", Kind::Call, "555 1234"},
      {"call \"\"", Kind::Call, ""},
      {"hangup now", Kind::Other},
      {"wav /tmp/a b.wav", Kind::Other},
      // Wrong arguments are refused, never read as something else.
      {"wait", Kind::Invalid},
      {"wait \"\"", Kind::Invalid},
      {"wait call is connected", Kind::Invalid},
      {"wait \"connected 5", Kind::Invalid},
      {"wait x abc", Kind::Invalid},
      {"wait x -1", Kind::Invalid},
      {"wait x 1e3", Kind::Invalid},
      {"wait x 5.", Kind::Invalid},
      {"wait x 86401", Kind::Invalid},
      {"open x", Kind::Invalid},
      {"open -1", Kind::Invalid},
      {"open 4294967295", Kind::Invalid},
      {"open 99999999999", Kind::Invalid},
      {"open 0 1", Kind::Invalid},
      {"call 555 1234", Kind::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ScriptCommand parsed = ParseScriptCommand(SplitCommand(c.line));
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.error.empty(), c.kind != Kind::Invalid) << parsed.error;
    if (c.kind == Kind::Invalid) continue;
    EXPECT_EQ(parsed.text, c.text);
    EXPECT_EQ(parsed.seconds, c.seconds);
    EXPECT_EQ(parsed.device, c.device);
  }
}

TEST(ScriptCommandParse, CommentsAndBlankLinesAreSkipped) {
  for (const char* line : {"", "   ", "\t", "# open 0", "   #wait x"}) EXPECT_TRUE(IsCommentOrBlank(line)) << line;
  for (const char* line : {"open", "wait \"#1\""}) EXPECT_FALSE(IsCommentOrBlank(line)) << line;
}

TEST(ScriptOption, ScriptImpliesTheConsoleAndNeedsAFile) {
  ParsedCommandLine parsed = ParseCommandLine({"--script", "calls.txt"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.script, "calls.txt");
  EXPECT_EQ(parsed.line.face, CommandLine::Face::Console);
  EXPECT_EQ(ParseCommandLine({"--script=b.txt"}).line.script, "b.txt");
  EXPECT_EQ(ParseCommandLine({}).line.script, std::nullopt);
  EXPECT_EQ(ParseCommandLine({"--script"}).error, "option '--script' needs FILE");
}

TEST(ScriptFile, AFileThatCannotBeReadSaysWhy) {
  TTestHome home;
  const std::string dir = home.Dir();
  std::ifstream stream;
  EXPECT_EQ(OpenScriptFile(dir + "/missing.txt", stream),
            "cannot run the script " + dir + "/missing.txt: No such file or directory");
  EXPECT_EQ(OpenScriptFile(dir, stream), "cannot run the script " + dir + ": it is a folder");
  EXPECT_EQ(OpenScriptFile("", stream), "--script needs the name of a file");

  std::ofstream(dir + "/ok.txt") << "open 0\n";
  std::ifstream ok;
  ASSERT_EQ(OpenScriptFile(dir + "/ok.txt", ok), "");
  std::string line;
  EXPECT_TRUE(std::getline(ok, line));
  EXPECT_EQ(line, "open 0");
}

}  // namespace
