/*
 * Tests ScriptReport's JUnit output and its file writing. The XML tests check case and failure
 * counts, suite and case times, the failure body (the reason plus the recent log lines), and the
 * escaping, cleaning and cutting of any text placed in the report. The ReportFolder fixture gives
 * each file test a private temporary folder. Those tests check that Write replaces an earlier
 * report as one step: it leaves no stray files, replaces a link rather than writing through it,
 * refuses paths that are not plain files in a suitable folder, and keeps the earlier report whole
 * when the new one cannot be written.
 */
#include "app/script/script_report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "platform/testing/test_fifo.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, as a CI job's workspace is its user's.
class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "report-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder for the owner alone; `data()`
    // gives the writable buffer it needs.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner permissions are restored first so a test that changed modes inside the folder cannot
    // stop removal; the error_code overloads keep teardown from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Contents(const std::string& path) {
    // Binary mode so the file's bytes are compared exactly against Xml().
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Only top-level entries are listed; tests compare the set against the files they made, to show
  // no temporary was left beside the report.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }

  std::string dir_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search restarts one character after each match, so overlapping matches count: "aaa" holds
  // "aa" twice.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "<none>";
  const std::size_t end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

// Case times print with three decimals, and the suite time is the sum of the case times. For 2,
// 10.0004 and 0.001 the cases show 2.000, 10.000 and 0.001, and the suite shows 12.001. A negative
// time counts as zero, so -3 and 0.5 give 0.000, 0.500 and a suite total of 0.500.
TEST(ScriptReportXml, StepsBecomeCasesWithTheirCountsAndTimes) {
  struct Step {
    bool failed;
    double seconds;
  };
  const struct {
    std::vector<Step> steps;
    std::size_t failures;
    std::string suiteTime;
    std::vector<std::string> caseTimes;
  } cases[] = {
      {{}, 0, "0.000", {}},
      {{{false, 1.5}, {false, 0.25}}, 0, "1.750", {"1.500", "0.250"}},
      {{{false, 2}, {true, 10.0004}, {false, 0.001}}, 1, "12.001", {"2.000", "10.000", "0.001"}},
      // A clock that stepped back must not make a time a CI server refuses.
      {{{true, -3}, {true, 0.5}}, 2, "0.500", {"0.000", "0.500"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.caseTimes));
    ScriptReport report("call.tmscript");
    for (const Step& step : c.steps) {
      if (step.failed) {
        report.Failed("wait CONNECTED 10", step.seconds, "timed out");
      } else {
        report.Passed("event LINECALLSTATE_IDLE", step.seconds);
      }
    }
    EXPECT_EQ(report.Cases(), c.steps.size());
    EXPECT_EQ(report.Failures(), c.failures);
    const std::string xml = report.Xml();
    EXPECT_TRUE(std::regex_search(
        xml, std::regex("<testsuite name=\"call.tmscript\" tests=\"" + std::to_string(c.steps.size()) +
                        "\" failures=\"" + std::to_string(c.failures) + "\" time=\"" + c.suiteTime +
                        "\" timestamp=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\">")))
        << xml;
    EXPECT_EQ(Count(xml, "<testcase "), c.steps.size());
    EXPECT_EQ(Count(xml, "<failure "), c.failures);
    // `at` carries forward, so each time must appear after the one before, which ties times to the
    // order the steps were added.
    std::size_t at = 0;
    for (const std::string& time : c.caseTimes) {
      at = xml.find("classname=\"call.tmscript\" time=\"" + time + "\"", at);
      EXPECT_NE(at, std::string::npos) << time << " in order in " << xml;
    }
  }
}

TEST(ScriptReportXml, AFailureCarriesItsReasonAndTheLastLogLinesOnly) {
  ScriptReport report("call.tmscript");
  for (int i = 1; i <= 25; ++i) report.AddLogLine("line " + std::to_string(i));
  report.Passed("open 0", 0.125);
  report.Failed("wait CONNECTED 10", 10, "wait: timed out after 10 s waiting for \"CONNECTED\"");
  report.AddLogLine("line 26");
  report.Failed("gather 4 - 10 1234", 1, "gather: gathered none");

  std::string xml = report.Xml();
  // The timestamp is the current time, so it is replaced before the whole document is compared.
  xml = std::regex_replace(xml, std::regex("timestamp=\"[^\"]*\""), "timestamp=\"T\"");
  std::string firstLog, secondLog;
  for (int i = 6; i <= 25; ++i) firstLog += "line " + std::to_string(i) + "\n";
  for (int i = 7; i <= 26; ++i) secondLog += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites>\n"
            "  <testsuite name=\"call.tmscript\" tests=\"3\" failures=\"2\" time=\"11.125\" timestamp=\"T\">\n"
            "    <testcase name=\"open 0\" classname=\"call.tmscript\" time=\"0.125\"/>\n"
            "    <testcase name=\"wait CONNECTED 10\" classname=\"call.tmscript\" time=\"10.000\">\n"
            "      <failure message=\"wait: timed out after 10 s waiting for &quot;CONNECTED&quot;\" "
            "type=\"check\">wait: timed out after 10 s waiting for &quot;CONNECTED&quot;\n" +
                firstLog +
                "</failure>\n"
                "    </testcase>\n"
                "    <testcase name=\"gather 4 - 10 1234\" classname=\"call.tmscript\" time=\"1.000\">\n"
                "      <failure message=\"gather: gathered none\" type=\"check\">gather: gathered none\n" +
                secondLog +
                "</failure>\n"
                "    </testcase>\n"
                "  </testsuite>\n"
                "</testsuites>\n");
}

TEST(ScriptReportXml, HostileTextIsEscapedCleanedAndBounded) {
  const std::string longAscii(5000, 'x');
  std::string longAccents = "a";
  for (int i = 0; i < 3000; ++i) longAccents += "\xC3\xA9";
  std::string cutAccents = "a";
  for (int i = 0; i < 2047; ++i) cutAccents += "\xC3\xA9";
  const struct {
    std::string text, shown;
  } cases[] = {
      {"say \"hi\" & <bye>", "say &quot;hi&quot; &amp; &lt;bye&gt;"},
      {"it's", "it&apos;s"},
      {"Ann]]><x/>", "Ann]]&gt;&lt;x/&gt;"},
      {"a\x01"
       "b\x1b[31mc",
       "a?b?[31mc"},
      {"two\nlines\tand\r", "two?lines?and?"},
      {"bad \xff\xfe utf \xC3", "bad ?? utf ?"},
      {"\xEF\xBF\xBF and \xEF\xBF\xBE stay out, \xEF\xBF\xBD stays", "? and ? stay out, \xEF\xBF\xBD stays"},
      {"Caf\xC3\xA9 \xE6\x97\xA5", "Caf\xC3\xA9 \xE6\x97\xA5"},
      {longAscii, std::string(4096, 'x') + "..."},
      {longAccents, cutAccents + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.substr(0, 60));
    ScriptReport report(c.text);
    report.AddLogLine(c.text);
    report.Failed(c.text, 1, c.text);
    const std::string xml = report.Xml();
    EXPECT_EQ(Between(xml, "<testsuite name=\"", "\""), c.shown);
    EXPECT_EQ(Between(xml, "<testcase name=\"", "\""), c.shown);
    EXPECT_EQ(Between(xml, "<failure message=\"", "\""), c.shown);
    // The body is the reason, then the single log line, each ending in a newline.
    EXPECT_EQ(Between(xml, "type=\"check\">", "</failure>"), c.shown + "\n" + c.shown + "\n");
  }
}

// A CI server that cannot parse the report shows nothing of the run, so
// the whole of it is put to a real XML parser.
TEST_F(ReportFolder, AReportOfHostileTextIsWellFormedXml) {
  // The test is skipped, not failed, where xmllint is missing. With --noout, xmllint prints
  // nothing and exits 0 only for a well-formed file.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  // Mixes quotes, markup characters, a CDATA terminator, control bytes, invalid bytes and
  // multi-byte sequences in one string, and places it in every part of the report.
  const std::string hostile = "\"Ann\" <a&b> ]]> \x01\x1b \xff\xc3 \xEF\xBF\xBF '\xC2\x85'";
  ScriptReport report(hostile);
  report.AddLogLine("Caller ID: " + hostile);
  report.Passed("wait " + hostile, 0.5);
  report.Failed("event " + hostile, 2, "timed out waiting for " + hostile);
  const std::string file = Path("report.xml");
  std::ofstream(file, std::ios::binary) << report.Xml();
  FILE* lint = ::popen(("xmllint --noout '" + file + "' 2>&1").c_str(), "r");
  ASSERT_NE(lint, nullptr);
  std::string complaints;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, lint)) complaints += buffer;
  // pclose returns xmllint's exit status, so any parse error fails here, and the collected output
  // says why.
  EXPECT_EQ(::pclose(lint), 0) << complaints;
  EXPECT_EQ(complaints, "");
}

TEST_F(ReportFolder, AReportReplacesTheEarlierOneAndLeavesNothingElse) {
  const std::string path = Path("report.xml");
  ScriptReport first("first");
  first.Passed("open 0", 1);
  AnsiString error;
  ASSERT_TRUE(first.Write(path, error)) << error;
  ScriptReport second("second");
  second.Passed("open 0", 1);
  second.Failed("wait x", 1, "timed out");
  ASSERT_TRUE(second.Write(path, error)) << error;

  EXPECT_EQ(Contents(path), second.Xml());
  EXPECT_EQ(Names(), std::set<std::string>{"report.xml"});
  // Readable by the CI server's reader as the user's umask allows.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // Only the permission bits are compared: with a mask of 022 the report must be 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644 & ~mask);

  // The temporary beside a name as long as a folder allows still fits.
  const std::string longest = Path(std::string(NAME_MAX, 'r'));
  // A file name of NAME_MAX characters must still write and read back whole.
  ASSERT_TRUE(second.Write(longest, error)) << error;
  EXPECT_EQ(Contents(longest), second.Xml());
}

// A symbolic link at the report path is replaced by a regular file. The file it pointed to keeps
// "keep", which lstat and the content checks confirm.
TEST_F(ReportFolder, ALinkAtThePathIsReplacedNotWrittenThrough) {
  const std::string target = Path("someone-elses.txt");
  std::ofstream(target) << "keep";
  const std::string path = Path("report.xml");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ScriptReport report("call.tmscript");
  report.Passed("open 0", 1);
  AnsiString error;
  ASSERT_TRUE(report.Write(path, error)) << error;
  EXPECT_EQ(Contents(target), "keep");
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(Contents(path), report.Xml());
}

// Each refused path must give an error that starts with the path, ": " and the reason. The FIFO
// case runs inside fifo.Bounded, and `inTime` is false only if Write blocked on the FIFO. The
// folder checks at the end show that no refused write created anything.
TEST_F(ReportFolder, PlacesThatAreNoReportsFileAreRefused) {
  fs::create_directory(Path("folder"));
  fs::create_directory(Path("shared"));
  // perms::all is 0777: other users can write, and the sticky bit is not set.
  fs::permissions(Path("shared"), fs::perms::all);  // others may write, no sticky bit
  TTestFifo fifo(Path("fifo"));
  const struct {
    std::string path, error;
  } cases[] = {
      {Path("folder"), "it is a folder, not a file"},
      {Path("folder/"), "no file named"},
      {fifo.Path(), "it is not a regular file"},
      {Path("shared/report.xml"), "its folder is not safe to write into: other users can write into it"},
      {Path("missing/report.xml"), "its folder is not safe to write into: it cannot be looked at"},
      {"", "no file named"},
  };
  ScriptReport report("call.tmscript");
  report.Passed("open 0", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AnsiString error;
    bool inTime = false;
    const bool written = fifo.Bounded([&] { return report.Write(c.path, error); }, inTime);
    EXPECT_TRUE(inTime) << "waited on the FIFO";
    EXPECT_FALSE(written);
    EXPECT_EQ(error.find(c.path + ": " + c.error), 0u) << error;
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"folder", "shared", "fifo"}));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  EXPECT_TRUE(fs::is_empty(Path("shared")));
}

// A disk that fills up half-way: the earlier report stays whole and the
// half-written one is gone. A file size limit stands in for the full disk.
TEST_F(ReportFolder, AFailedWriteKeepsTheEarlierReportAndLeavesNoTemporary) {
  const std::string path = Path("report.xml");
  ScriptReport earlier("earlier");
  earlier.Passed("open 0", 1);
  AnsiString error;
  ASSERT_TRUE(earlier.Write(path, error)) << error;

  ScriptReport larger("larger");
  for (int i = 0; i < 50; ++i) larger.Passed("wait step " + std::to_string(i), 1);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // SIGXFSZ's default action ends the process, so it is ignored, and a write past the limit fails
  // with EFBIG instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  // Only the soft limit is lowered, so it can be raised back to `previous`; 512 bytes is less than
  // the report of 50 passed steps needs.
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = larger.Write(path, error);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  // The error must be exactly the path and the system's EFBIG text. The earlier report must be
  // intact, with no temporary left.
  EXPECT_EQ(error, path + ": " + std::strerror(EFBIG));
  EXPECT_EQ(Contents(path), earlier.Xml());
  EXPECT_EQ(Names(), std::set<std::string>{"report.xml"});
}

}  // namespace
