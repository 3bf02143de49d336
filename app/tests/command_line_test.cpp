/*
 * Checks the command-line parser and the step that answers a parse before any face starts.
 * ParseCommandLine turns an argument list, or argc and argv, into a ParsedCommandLine that carries
 * an error text and the understood line: face, help, version, trace, report and timestamps.
 * AnswerCommandLine takes that parse with an output stream and an error stream. It returns an exit
 * status when the program should stop there, or nothing when a face should run.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using Face = CommandLine::Face;

// Each case gives the arguments and then either the expected face and flags or the expected error.
// An unknown option is named without its '=value' part, while a known option given a value is
// refused because it takes none.
TEST(CommandLineParse, UnderstoodAndRefusedCommandLines) {
  const struct {
    std::vector<std::string> args;
    Face face;
    bool help, version;
    std::string error;
  } cases[] = {
      {{}, Face::Automatic, false, false, ""},
      {{"--console"}, Face::Console, false, false, ""},
      {{"-h"}, Face::Automatic, true, false, ""},
      {{"--console", "--help"}, Face::Console, true, false, ""},
      {{"--version"}, Face::Automatic, false, true, ""},
      {{"--frobnicate"}, Face::Automatic, false, false, "unknown option '--frobnicate'"},
      {{"--frobnicate=3"}, Face::Automatic, false, false, "unknown option '--frobnicate'"},
      {{"-x"}, Face::Automatic, false, false, "unknown option '-x'"},
      {{"script.txt"}, Face::Automatic, false, false, "unexpected argument 'script.txt'"},
      {{"--console=yes"}, Face::Automatic, false, false, "option '--console' takes no argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.error, c.error);
    // After a refusal the line's fields are not checked, so only the error text matters there.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.line.face, c.face);
    EXPECT_EQ(parsed.line.help, c.help);
    EXPECT_EQ(parsed.line.version, c.version);
  }
}

TEST(CommandLineParse, TheProgramNameIsNotAnArgument) {
  const char* argv[] = {"telmora", "--console"};
  // The argc/argv form skips argv[0], and an argc of zero is no error.
  EXPECT_EQ(ParseCommandLine(2, argv).line.face, Face::Console);
  EXPECT_EQ(ParseCommandLine(0, argv).error, "");
}

TEST(CommandLineParse, TheTraceFileIsTakenEitherWay) {
  // The file may come as the next argument or after '='. With neither, the option is refused, and
  // when the option is absent trace stays empty.
  EXPECT_EQ(ParseCommandLine({"--trace", "/tmp/t.log"}).line.trace, "/tmp/t.log");
  EXPECT_EQ(ParseCommandLine({"--trace=/tmp/t.log", "--console"}).line.trace, "/tmp/t.log");
  EXPECT_EQ(ParseCommandLine({"--trace"}).error, "option '--trace' needs FILE");
  EXPECT_FALSE(ParseCommandLine({"--console"}).line.trace.has_value());
}

// Order does not matter. A --report without --script is refused, and a --report with no file after
// it is refused for the missing file.
TEST(CommandLineParse, AReportNeedsAScript) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> report;
    std::string error;
  } cases[] = {
      {{"--script", "call.tmscript", "--report", "report.xml"}, "report.xml", ""},
      {{"--report=report.xml", "--script=call.tmscript"}, "report.xml", ""},
      {{"--script", "call.tmscript"}, std::nullopt, ""},
      {{"--report", "report.xml"}, std::nullopt, "--report needs --script"},
      {{"--report", "report.xml", "--console"}, std::nullopt, "--report needs --script"},
      {{"--script", "call.tmscript", "--report"}, std::nullopt, "option '--report' needs FILE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    EXPECT_EQ(parsed.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(parsed.line.report, c.report);
    }
  }
  std::ostringstream out, err;
  // A refusal answers with status 2 and an error stream that begins with the program name and the
  // message.
  EXPECT_EQ(AnswerCommandLine(ParseCommandLine({"--report", "report.xml"}), out, err), 2);
  EXPECT_EQ(err.str().rfind("telmora: --report needs --script\n", 0), 0u) << err.str();
}

TEST(CommandLineParse, TimeStampsAreOffUnlessAskedFor) {
  EXPECT_FALSE(ParseCommandLine({"--console"}).line.timestamps);
  EXPECT_TRUE(ParseCommandLine({"--timestamps", "--console"}).line.timestamps);
  EXPECT_EQ(ParseCommandLine({"--timestamps=on"}).error, "option '--timestamps' takes no argument");
}

TEST(CommandLineAnswer, HelpVersionAndRefusalAnswerWithoutAFace) {
  const struct {
    std::vector<std::string> args;
    std::optional<int> status;
    bool toOut;
  } cases[] = {
      {{}, std::nullopt, false}, {{"--console"}, std::nullopt, false}, {{"--help"}, 0, true}, {{"--version"}, 0, true},
      {{"--nope"}, 2, false},
  };
  // Runs that go on to a face get no status and write nothing. Help and version give 0 and write
  // only to out, and a refusal gives 2 and writes only to err.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::ostringstream out, err;
    EXPECT_EQ(AnswerCommandLine(ParseCommandLine(c.args), out, err), c.status);
    EXPECT_EQ(!out.str().empty(), c.toOut);
    EXPECT_EQ(!err.str().empty(), c.status == 2);
  }
}

TEST(CommandLineAnswer, TheUsageNamesEveryOptionAndWhereFilesLive) {
  std::ostringstream out, err;
  AnswerCommandLine(ParseCommandLine({"--help"}), out, err);
  for (const CommandLineOption& option : CommandLineOptions())
    EXPECT_NE(out.str().find(option.name), std::string::npos) << option.name;
  EXPECT_NE(out.str().find("$TELMORA_HOME"), std::string::npos);
  EXPECT_NE(out.str().find("calls.sqlite"), std::string::npos);
  EXPECT_NE(out.str().find("Ctrl-C"), std::string::npos);

  std::ostringstream refusedOut, refused;
  AnswerCommandLine(ParseCommandLine({"--nope"}), refusedOut, refused);
  // The refusal text is exactly the message, a blank line and the full usage, all on the error
  // stream.
  EXPECT_EQ(refused.str(), "telmora: unknown option '--nope'\n\n" + UsageText());
}

TEST(CommandLineAnswer, VersionIsTheProjectVersion) {
  std::ostringstream out, err;
  AnswerCommandLine(ParseCommandLine({"--version"}), out, err);
  // The version answer is one line: the program name and three dot-separated numbers.
  EXPECT_TRUE(std::regex_match(out.str(), std::regex("telmora [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << out.str();
}

}  // namespace
