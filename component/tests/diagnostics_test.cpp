/*
 * Checks how the component turns error codes into text, through GetTapiError, LineErrorToText, the
 * LineErrorNames table and TapiCheck, and how LogDebug writes its debug log file. Each log test
 * runs in its own fresh temporary folder. Two subclasses override LogRetryPause so the retry loop
 * runs without waiting, and in one of them the missing folder is created partway through. Scripted
 * UI scopes count the message boxes the component shows, so a test can require none or exactly
 * one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "component/mkTAPI.h"
#include "platform/ui/ui_scripted.h"

namespace fs = std::filesystem;

namespace {

// A new component is built for each lookup, so each case starts from a fresh object.
AnsiString ErrorText(long code) {
  TmkTAPI tapi(nullptr);
  return tapi.GetTapiError(code);
}

// Binary mode keeps the \r\n line ends as stored, so the layout regex sees them untranslated.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keys the folder so concurrent runs of the suite never share it, and leftovers
// from an earlier run are removed first.
fs::path FreshDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / ("telmora-diag-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Creates the missing folder during the retries, as another program might.
class FolderAppears : public TmkTAPI {
 public:
  // With atAttempt 3, the pause after the third failed attempt creates the folder, so the fourth
  // attempt writes the line and pauses ends at 3.
  FolderAppears(fs::path folder, int atAttempt) : TmkTAPI(nullptr), folder_(std::move(folder)), at_(atAttempt) {}
  int pauses = 0;

 protected:
  void LogRetryPause(int attempt) override {
    ++pauses;
    if (attempt == at_) fs::create_directories(folder_);
  }

 private:
  fs::path folder_;
  int at_;
};

// Replaces the pause with a counter, so the five-attempt failure path runs without waiting.
class NoPause : public TmkTAPI {
 public:
  NoPause() : TmkTAPI(nullptr) {}
  int pauses = 0;

 protected:
  void LogRetryPause(int) override { ++pauses; }
};

}  // namespace

TEST(LineErrorText, NamesAndFallbacks) {
  // Each code is cast through LONG so values above 0x7FFFFFFF arrive as negative longs; the cases
  // cover named slots, the two unassigned slots, the 0x80000000 slot whose entry is empty, one
  // past the last slot, the PHONEERR range and non-error numbers.
  const std::pair<unsigned long, const char*> cases[] = {
      {0x80000001, "LINEERR_ALLOCATED"},
      {0x8000000F, "LINEERR_INUSE"},
      {0x80000030, "LINEERR_INVALMESSAGEID"},
      {0x80000032, "LINEERR_INVALPARAM"},
      {0x80000056, "LINEERR_NOMULTIPLEINSTANCE"},
      {0x80000004, "LINEERR Unused constant, ERROR!!"},
      {0x80000031, "LINEERR Unused constant, ERROR!!"},
      {0x80000000, ""},
      {0x80000057, "Unknown LINEERR_ code: 0x80000057"},
      {0x90000001, "PHONEERR_ error codes not translated.  Code: 0x90000001"},
      {0xFFFFFFFF, "PHONEERR_ error codes not translated.  Code: 0xffffffff"},
      {0, "Unknown error code: 0x0"},
      {5, "Unknown error code: 0x5"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ErrorText(static_cast<long>(static_cast<LONG>(code))), text);
  }
  // A null buffer gives null back instead of text.
  EXPECT_EQ(LineErrorToText(0x80000001, nullptr), nullptr);
  // The table holds 87 entries and the longest text fits the documented 56 bytes.
  char buffer[56];
  // The PHONEERR text with an eight-digit code is 55 characters, plus the terminator, so it
  // exactly fills the 56 bytes.
  EXPECT_STREQ(LineErrorToText(static_cast<LONG>(0x9ABCDEF0), buffer),
               "PHONEERR_ error codes not translated.  Code: 0x9abcdef0");
}

// The table is expanded from the code list; this is the table as it was written
// out by hand, entry for entry ("-" for the unassigned numbers), so a slip in
// the list shows here rather than in a tester's trace.
TEST(LineErrorText, TableKeepsItsEntries) {
  // Index n is code 0x80000000 + n: slot 0 plus 86 entries, the last being 0x80000056.
  static_assert(std::size(LineErrorNames) == 87);
  std::istringstream expected(
      "ALLOCATED BADDEVICEID BEARERMODEUNAVAIL - CALLUNAVAIL COMPLETIONOVERRUN CONFERENCEFULL DIALBILLING "
      "DIALDIALTONE DIALPROMPT DIALQUIET INCOMPATIBLEAPIVERSION INCOMPATIBLEEXTVERSION INIFILECORRUPT "
      "INUSE INVALADDRESS INVALADDRESSID INVALADDRESSMODE INVALADDRESSSTATE INVALAPPHANDLE INVALAPPNAME "
      "INVALBEARERMODE INVALCALLCOMPLMODE INVALCALLHANDLE INVALCALLPARAMS INVALCALLPRIVILEGE "
      "INVALCALLSELECT INVALCALLSTATE INVALCALLSTATELIST INVALCARD INVALCOMPLETIONID INVALCONFCALLHANDLE "
      "INVALCONSULTCALLHANDLE INVALCOUNTRYCODE INVALDEVICECLASS INVALDEVICEHANDLE INVALDIALPARAMS "
      "INVALDIGITLIST INVALDIGITMODE INVALDIGITS INVALEXTVERSION INVALGROUPID INVALLINEHANDLE "
      "INVALLINESTATE INVALLOCATION INVALMEDIALIST INVALMEDIAMODE INVALMESSAGEID - INVALPARAM INVALPARKID "
      "INVALPARKMODE INVALPOINTER INVALPRIVSELECT INVALRATE INVALREQUESTMODE INVALTERMINALID "
      "INVALTERMINALMODE INVALTIMEOUT INVALTONE INVALTONELIST INVALTONEMODE INVALTRANSFERMODE "
      "LINEMAPPERFAILED NOCONFERENCE NODEVICE NODRIVER NOMEM NOREQUEST NOTOWNER NOTREGISTERED "
      "OPERATIONFAILED OPERATIONUNAVAIL RATEUNAVAIL RESOURCEUNAVAIL REQUESTOVERRUN STRUCTURETOOSMALL "
      "TARGETNOTFOUND TARGETSELF UNINITIALIZED USERUSERINFOTOOBIG REINIT ADDRESSBLOCKED BILLINGREJECTED "
      "INVALFEATURE NOMULTIPLEINSTANCE ");
  EXPECT_STREQ(LineErrorNames[0], "");
  std::string word;
  // Word n of the list pairs with entry n, so 0x80000004 is the fourth word, the first dash.
  for (std::size_t n = 1; n < std::size(LineErrorNames); ++n) {
    ASSERT_TRUE(expected >> word) << n;
    const std::string text = word == "-" ? "LINEERR Unused constant, ERROR!!" : "LINEERR_" + word;
    EXPECT_EQ(LineErrorNames[n], text) << n;
  }
  // A word left over after the loop means the table is shorter than the hand-written list.
  EXPECT_FALSE(expected >> word) << "entries missing from the table, next: " << word;
}

TEST(TapiCheck, FormsTheCheckText) {
  // Only negative codes set text: table names read "TAPI Line:", while unassigned, empty or
  // out-of-range slots show the signed decimal value, so 0x80000057 becomes -2147483561.
  const std::pair<unsigned, const char*> cases[] = {
      {0x8000000E, "TAPI Line: LINEERR_INIFILECORRUPT"},
      {0x80000020, "TAPI Line: LINEERR_INVALCONFCALLHANDLE"},
      {0x80000039, "TAPI Line: LINEERR_INVALTERMINALID"},
      {0x80000057, "Unknown Error - -2147483561"},
      {0x80000004, "Unknown Error - -2147483644"},
      {0x80000031, "Unknown Error - -2147483599"},
      {0x80000000, "Unknown Error - -2147483648"},
      {0, ""},
      {17, ""},
  };
  TmkTAPI tapi(nullptr);
  for (const auto& [code, text] : cases) {
    // Reusing one component shows that a zero code straight after a failure clears the text rather
    // than keeping it.
    tapi.TapiCheck(static_cast<int>(code));
    EXPECT_EQ(tapi.LastTapiCheckText(), text) << std::hex << code;
  }
}

TEST(DebugLog, EmptyPathTouchesNothing) {
  TScriptedUIScope ui;
  fs::path dir = FreshDir("empty");
  // Working inside the fresh folder means any file made from an empty or relative path would
  // appear here.
  fs::current_path(dir);
  {
    TmkTAPI tapi(nullptr);
    tapi.LogDebug("anything");
  }
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST(DebugLog, CreatesThenAppendsTimestampedLines) {
  // The line written beforehand must survive, so the log is opened for appending.
  fs::path file = FreshDir("append") / "trace.log";
  { std::ofstream(file) << "kept\r\n"; }
  {
    TmkTAPI tapi(nullptr);
    tapi.SetDebugLogFile(file.string());
    tapi.LogDebug("START of [TmkTAPI::DispatchCallEvent]");
  }  // the destructor traces too
  const std::string text = ReadAll(file);
  // Each line is the message, " - " and a yyyy/mm/dd hh:mm:ss stamp, ended by \r\n; the destructor
  // adds two lines around its CloseDevice.
  const std::regex layout(
      "kept\r\n"
      "START of \\[TmkTAPI::DispatchCallEvent\\] - \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\r\n"
      "In \\[TmkTAPI::~TmkTAPI\\] before CloseDevice\\. - [0-9/ :]{19}\r\n"
      "In \\[TmkTAPI::~TmkTAPI\\] after CloseDevice\\. - [0-9/ :]{19}\r\n");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(DebugLog, MissingFolderRetriesFiveTimesThenReportsAndGoesOn) {
  TScriptedUIScope ui;
  fs::path file = FreshDir("missing") / "no-such-folder" / "trace.log";
  NoPause tapi;
  tapi.SetDebugLogFile(file.string());
  tapi.LogDebug("hello");
  EXPECT_EQ(tapi.pauses, 5) << "five attempts, each failure followed by its pause";
  ASSERT_EQ(ui->BoxCount(), 1u);
  const auto box = ui->Boxes()[0];
  EXPECT_EQ(box.text, "Probem Detected in [TmkTAPI::LogDebug], msg: Max log attempts exceeded for msg: hello");
  EXPECT_EQ(box.caption, "ERROR");
  EXPECT_EQ(box.flags, MB_OK);
  // Clearing the path keeps the destructor's trace lines from retrying into the missing folder
  // again.
  tapi.SetDebugLogFile("");
}

TEST(DebugLog, FolderAppearingBeforeTheLastAttemptGetsTheLine) {
  TScriptedUIScope ui;
  fs::path folder = FreshDir("appears") / "later";
  FolderAppears tapi(folder, 3);
  tapi.SetDebugLogFile((folder / "trace.log").string());
  tapi.LogDebug("late but written");
  EXPECT_EQ(tapi.pauses, 3);
  EXPECT_EQ(ui->BoxCount(), 0u);
  EXPECT_NE(ReadAll(folder / "trace.log").find("late but written - "), std::string::npos);
  tapi.SetDebugLogFile("");
}
