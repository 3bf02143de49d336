// What a script line asks for, and the file --script names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command_line.h"
#include "app/script/script_command.h"
#include "app/script/script_file.h"
#include "app/script/waited_log_lines.h"
#include "platform/testing/test_home.h"

namespace {

using Kind = ScriptCommand::Kind;

// Checks three things: how a script line parses into a ScriptCommand kind and its arguments, which
// memo lines WaitedLogLines still lets a wait or event take, and how the --script option and its
// file are read. Each table case is split by SplitCommand and parsed by ParseScriptCommand. Fields
// a case leaves out take the struct's defaults, so only its differences are written. An invalid
// line must carry an error, and a valid one must not.
TEST(ScriptCommandParse, WaitOpenAndCallWithTheirArguments) {
  const struct {
    const char* line;
    Kind kind;
    const char* text = "";
    double seconds = kDefaultWaitSeconds;
    unsigned long device = 0;
    bool event = false;
  } cases[] = {
      {"wait connected", Kind::Wait, "connected"},
      {"  WAIT\tLINECALLSTATE_IDLE   5 ", Kind::Wait, "LINECALLSTATE_IDLE", 5},
      {"wait \"call is connected\" 0.5", Kind::Wait, "call is connected", 0.5},
      {"wait \"say \\\"hi\\\" \\\\ now\"", Kind::Wait, "say \"hi\" \\ now"},
      {"wait x 0", Kind::Wait, "x", 0},
      {"wait x 86400", Kind::Wait, "x", 86400},
      {"event LINECALLSTATE_CONNECTED", Kind::Wait, "LINECALLSTATE_CONNECTED", kDefaultWaitSeconds, 0, true},
      {"EVENT OnCallerIDEvent 2.5", Kind::Wait, "OnCallerIDEvent", 2.5, 0, true},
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
      {"event", Kind::Invalid},
      {"event \"\"", Kind::Invalid},
      {"event a b c", Kind::Invalid},
      {"event a soon", Kind::Invalid},
      {"open x", Kind::Invalid},
      {"open -1", Kind::Invalid},
      {"open 4294967295", Kind::Invalid},
      {"open 99999999999", Kind::Invalid},
      {"open 0 1", Kind::Invalid},
      {"call 555 1234", Kind::Invalid},
      // A check only needs to know which; the rest is the check's own.
      {"check heard ref.wav --min-snr 20", Kind::Check, "heard ref.wav --min-snr 20"},
      {"CHECK Recording \"a b.wav\"", Kind::Check, "Recording \"a b.wav\""},
      {"check", Kind::Invalid},
      {"check soon ref.wav", Kind::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // In the table, wait x 86400 is accepted and 86401 refused, a day in seconds being the longest
    // wait. 1e3 and 5. are refused though they are numbers, and a number holding a space must be
    // quoted. A bare open or call is Other, while a bare wait is Invalid.
    const ScriptCommand parsed = ParseScriptCommand(SplitCommand(c.line));
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.error.empty(), c.kind != Kind::Invalid) << parsed.error;
    // For an invalid line only its kind and error are compared.
    if (c.kind == Kind::Invalid) continue;
    EXPECT_EQ(parsed.text, c.text);
    EXPECT_EQ(parsed.seconds, c.seconds);
    EXPECT_EQ(parsed.device, c.device);
    EXPECT_EQ(parsed.event, c.event);
  }
}

// `wait` takes any line holding its text, a caller's included; `event` only
// the line of an event with that label. Both look on from the last line
// either took.
TEST(WaitedLogLines, WaitMatchesTextAndEventMatchesOnlyTheEventsLabels) {
  WaitedLogLines log;
  // The caller's line carries kCallerIDLabels, which, as the later event wait shows, leave out
  // LINECALLSTATE_CONNECTED though the text names it.
  log.Add("TAPI Detected CallerID event: Name: LINECALLSTATE_CONNECTED Phone: 5 Call Type: 0", kCallerIDLabels);
  log.Add("Call Answered for hCall Handle: 7");
  log.Add("TAPI Detected an event: [LINECALLSTATE_CONNECTED] Param1: [LINECONNECTEDMODE_ACTIVE] Text: [x]",
          {"LINECALLSTATE_CONNECTED", "LINECONNECTEDMODE_ACTIVE"});
  log.Add("TAPI component called CallConnected Event.", kCallConnectedLabels);

  const LogPattern connectedEvent{"LINECALLSTATE_CONNECTED", true};
  EXPECT_FALSE(log.Take(LogPattern{"OnCallRingEvent", true}));
  EXPECT_FALSE(log.Take(LogPattern{"CONNECTED", true})) << "a label is matched whole";
  // Takes the third line, the event's own, and passes the two before it, so only the fourth line
  // is still kept.
  EXPECT_TRUE(log.Take(connectedEvent));
  EXPECT_EQ(log.Kept(), 1u) << "the caller's line and the answer are behind every later wait";
  EXPECT_FALSE(log.Take(connectedEvent)) << "one line, one wait";
  EXPECT_TRUE(log.Take(LogPattern{"OnCallConnectedEvent", true}));

  log.Add("TAPI Detected CallerID event: Name: LINECALLSTATE_CONNECTED Phone: 5 Call Type: 0", kCallerIDLabels);
  // The new caller line names the connected state only in its text, so the event wait finds
  // nothing and leaves the line for the text wait below.
  EXPECT_FALSE(log.Take(connectedEvent));
  EXPECT_TRUE(log.Take(LogPattern{"LINECALLSTATE_CONNECTED"})) << "the text wait is as it always was";
  log.Add("TAPI Detected an event: [LINECALLSTATE_IDLE] Param1: [1] Text: [x]", {"LINECALLSTATE_IDLE"});
  // The third line held this label, but it was passed when the fourth line was taken.
  EXPECT_FALSE(log.Take(LogPattern{"LINECONNECTEDMODE_ACTIVE", true})) << "its line was passed";
  EXPECT_TRUE(log.Take(LogPattern{"LINECALLSTATE_IDLE", true}));
  EXPECT_EQ(LogPattern{"x"}.Description(), "\"x\"");
  EXPECT_EQ(connectedEvent.Description(), "event LINECALLSTATE_CONNECTED");
}

// A bench left logging for a week with no wait taking its lines keeps a
// steady size: the oldest lines go, the newest stay within a wait's reach.
TEST(WaitedLogLines, WhatIsKeptStaysWithinItsBounds) {
  WaitedLogLines log;
  // Three times the line cap, so two thirds of the lines must go from the front.
  const std::size_t many = WaitedLogLines::kMaxLines * 3;
  for (std::size_t i = 0; i < many; ++i) log.Add("Detected RING event via TAPI, RINGS: " + std::to_string(i));
  EXPECT_EQ(log.Kept(), WaitedLogLines::kMaxLines);
  EXPECT_FALSE(log.Take(LogPattern{"RINGS: 0"})) << "the oldest went";
  EXPECT_TRUE(log.Take(LogPattern{"RINGS: " + std::to_string(many - 1)})) << "the newest stayed";
  // Taking the newest line passes every line before it, leaving none.
  EXPECT_EQ(log.Kept(), 0u);

  const AnsiString wide(std::string(1000, 'x'));
  // 3000 lines of 1000 bytes exceed the byte cap. The checks below require the cap to hold, each
  // line's bytes to be counted as its text's length, and no more lines to be dropped than the cap
  // needs.
  for (std::size_t i = 0; i < 3000; ++i) log.Add(wide);
  EXPECT_LE(log.KeptBytes(), WaitedLogLines::kMaxBytes);
  EXPECT_EQ(log.KeptBytes(), log.Kept() * wide.size());
  EXPECT_GE(log.Kept(), WaitedLogLines::kMaxBytes / wide.size());
  // PassAll drops every kept line and its bytes at once.
  log.PassAll();
  EXPECT_EQ(log.Kept(), 0u);
  EXPECT_EQ(log.KeptBytes(), 0u);
}

TEST(ScriptCommandParse, CommentsAndBlankLinesAreSkipped) {
  for (const char* line : {"", "   ", "\t", "# open 0", "   #wait x"}) EXPECT_TRUE(IsCommentOrBlank(line)) << line;
  // A # marks a comment only as the line's first non-blank character.
  for (const char* line : {"open", "wait \"#1\""}) EXPECT_FALSE(IsCommentOrBlank(line)) << line;
}

TEST(ScriptOption, ScriptImpliesTheConsoleAndNeedsAFile) {
  // Naming a script is enough to choose the console face.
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
  // An unreadable file gives the system's reason, a folder is named as a folder, and an empty name
  // asks for a file.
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
