// Recording names from the WAV file field: which fields ask for a file per
// recording, what a hostile value becomes in a name, and that a file is
// only ever made new.
#include "app/recording_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/test_home.h"

namespace {

// A field asks for one file per recording when it is an existing folder, a path ending in a slash,
// or holds a placeholder such as {number} or {call}; a braced name the expansion does not know, as
// in "{nothing}.wav", leaves it a single fixed file.
TEST(RecordingName, FieldsThatAskForAFilePerRecording) {
  TTestHome home;
  struct {
    std::string field;
    bool perCall;
  } const cases[] = {
      {"", false},
      {"/tmp/msg.wav", false},
      {"msg.wav", false},
      {home.Dir(), true},
      {home.Dir() + "/not-there/", true},
      {"calls/{number}.wav", true},
      {"{call}", true},
      {"{nothing}.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesRecordingPerCall(c.field), c.perCall) << c.field;
}

// Separators, control characters and a leading dot become underscores, an empty value becomes
// "unknown", and a cut to kRecordingValueBytes drops a whole two-byte UTF-8 character rather than
// half of it.
TEST(RecordingName, ValuesAreMadeSafeForAFileName) {
  const std::string longName(1000, 'x');
  struct {
    const char* what;
    std::string value;
    std::string safe;
  } const cases[] = {
      {"plain", "5551234", "5551234"},
      {"climbing out", "../../etc", "___.._etc"},
      {"hidden", ".profile", "_profile"},
      {"separators", "a/b\\c", "a_b_c"},
      {"control characters", "An\nn\x1b[31m", "An_n_[31m"},
      {"empty", "", "unknown"},
      {"long", longName, std::string(kRecordingValueBytes, 'x')},
      {"accented, cut on a character", std::string(39, 'a') + "\xc3\xa9", std::string(39, 'a')},
      {"kept accents", "Zo\xc3\xab", "Zo\xc3\xab"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeRecordingValue(c.value), c.safe) << c.what;
}

TEST(RecordingName, PatternsAndFoldersExpand) {
  TTestHome home;
  RecordingNameValues v;
  v.number = "555/1234";
  v.name = "..\n";
  v.line = "0";
  v.call = "k1";
  // tm_year counts from 1900 and tm_mon from zero; tm_isdst of -1 lets mktime settle daylight
  // saving, so the local time stamp below comes out as set whatever the zone.
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 13;
  when.tm_hour = 15;
  when.tm_min = 4;
  when.tm_sec = 5;
  when.tm_isdst = -1;
  v.nowMs = static_cast<std::int64_t>(std::mktime(&when)) * 1000 + 250;
  const std::string dir = home.Dir();
  // A folder, with or without its trailing slash, gets a time-stamp-and-number name; the 250 ms
  // never shows, and the number's slash becomes an underscore.
  EXPECT_EQ(ExpandRecordingName(dir, v), dir + "/2026-12-13-150405-555_1234.wav");
  EXPECT_EQ(ExpandRecordingName(dir + "/", v), dir + "/2026-12-13-150405-555_1234.wav");
  // The name "..\n" comes out as three underscores, so it cannot climb out of "r/".
  EXPECT_EQ(ExpandRecordingName("r/{line}-{call}-{name}.wav", v), "r/0-k1-___.wav");
  // A pattern of values far past the bound keeps its extension.
  v.name = std::string(1000, 'n');
  const std::string bounded = ExpandRecordingName("r/{name}{name}{name}{name}{name}{name}.wav", v);
  // The folder prefix "r/" lies outside the bound, hence the extra 2 bytes.
  EXPECT_EQ(bounded.size(), 2 + kRecordingNameBytes);
  EXPECT_EQ(bounded.substr(bounded.size() - 4), ".wav");
}

TEST(RecordingName, FilesAreMadeNewNeverReplacedNorFollowed) {
  TTestHome home;
  const std::string path = home.Dir() + "/call.wav";
  std::string error;
  // Each taken name is passed over by counting up a suffix before the extension.
  EXPECT_EQ(CreateRecordingFile(path, &error), path) << error;
  EXPECT_EQ(CreateRecordingFile(path, &error), home.Dir() + "/call-2.wav") << error;
  EXPECT_EQ(CreateRecordingFile(path, &error), home.Dir() + "/call-3.wav") << error;
  // A link planted at the next name is passed over, not written through.
  const std::string target = home.Dir() + "/target";
  std::ofstream(target) << "keep";
  ASSERT_EQ(::symlink(target.c_str(), (home.Dir() + "/call-4.wav").c_str()), 0);
  // The planted link at call-4 is skipped and the target still holds its four bytes.
  EXPECT_EQ(CreateRecordingFile(path, &error), home.Dir() + "/call-5.wav") << error;
  EXPECT_EQ(std::filesystem::file_size(target), 4u);

  EXPECT_EQ(CreateRecordingFile(home.Dir() + "/missing/x.wav", &error), "");
  EXPECT_FALSE(error.empty());
  ::chmod(home.Dir().c_str(), 0777);
  // In a folder anyone may write to, no file is made and the error names the folder.
  EXPECT_EQ(CreateRecordingFile(home.Dir() + "/open.wav", &error), "");
  EXPECT_NE(error.find(home.Dir()), std::string::npos) << error;
  ::chmod(home.Dir().c_str(), 0700);
}

}  // namespace
