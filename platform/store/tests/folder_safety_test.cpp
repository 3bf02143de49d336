// The folder the bench writes into must be its user's alone: a folder that
// another user owns or can write into (or can swap, through a folder above
// it or a link on the way) would let that user steer the bench's writes.
// The tests run as root, who can hand folders to another user (65534).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/store/paths.h"
#include "platform/store/registry_store.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

namespace {

constexpr uid_t kOtherUser = 65534;

std::string Folder(const std::string& path, mode_t mode, uid_t owner = ::geteuid(), gid_t group = ::getegid()) {
  std::filesystem::create_directories(path);
  EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

class FolderSafety : public ::testing::Test {
 protected:
  TTestHome home;
  TScriptedUIScope ui;
};

TEST_F(FolderSafety, OnlyAFolderNobodyElseCanChangeIsUsed) {
  const std::string base = home.Dir();
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the folder to judge
    const char* refusal;                // "" when it is fine
  };
  const Case cases[] = {
      {"ours alone", [&] { return Folder(base + "/mine", 0700); }, ""},
      {"ours, others may read", [&] { return Folder(base + "/shown", 0755); }, ""},
      {"writable by our own group", [&] { return Folder(base + "/group", 0770); }, ""},
      {"another user's", [&] { return Folder(base + "/theirs", 0700, kOtherUser); }, "belongs to another user"},
      {"writable by all", [&] { return Folder(base + "/open", 0777); }, "other users can write into it (mode 0777)"},
      {"writable by a group not ours", [&] { return Folder(base + "/shared", 0770, ::geteuid(), kOtherUser); },
       "other users can write into it (mode 0770)"},
      {"sticky yet writable by all", [&] { return Folder(base + "/sticky", 01777); }, "other users can write"},
      {"below a folder anyone may rename in",
       [&] {
         Folder(base + "/swappable", 0777);
         return Folder(base + "/swappable/home", 0700);
       },
       "a folder above it, can be written by other users (mode 0777)"},
      {"below a sticky folder like /tmp",
       [&] {
         Folder(base + "/tmp", 01777);
         return Folder(base + "/tmp/home", 0700);
       },
       ""},
      {"below another user's folder",
       [&] {
         Folder(base + "/lent", 0755, kOtherUser);
         return Folder(base + "/lent/home", 0700);
       },
       "a folder above it, belongs to another user"},
      {"through another user's link in a sticky folder",
       [&] {
         Folder(base + "/public", 01777);
         const std::string link = base + "/public/bench";
         std::filesystem::create_directory_symlink(Folder(base + "/target", 0700), link);
         EXPECT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
         return link;
       },
       "the symbolic link"},
      {"a link of ours into a folder anyone may rename in",
       [&] {
         Folder(base + "/wide", 0777);
         const std::string link = base + "/link";
         std::filesystem::create_directory_symlink(Folder(base + "/wide/home", 0700), link);
         return link;
       },
       "a folder above it, can be written by other users"},
  };
  for (const Case& c : cases) {
    const std::string reason = platform::UnsafeFolderReason(c.make());
    if (*c.refusal == '\0') {
      EXPECT_EQ(reason, "") << c.what;
    } else {
      EXPECT_NE(reason.find(c.refusal), std::string::npos) << c.what << ": " << reason;
    }
  }
}

// The settings are never saved into a folder that is not safe, however it
// became so; the person is told why.
TEST_F(FolderSafety, SettingsAreNotSavedIntoAnUnsafeHome) {
  const std::function<void()> spoil[] = {
      [&] { ASSERT_EQ(::chown(home.Dir().c_str(), kOtherUser, kOtherUser), 0); },
      [&] { ASSERT_EQ(::chmod(home.Dir().c_str(), 0777), 0); },
  };
  for (const auto& unsafe : spoil) {
    unsafe();
    platform::ResetRegistryStoreForTests();
    try {
      platform::registry_store::CreateKey(HKEY_CURRENT_USER, "SOFTWARE\\MARNEK\\Telmora");
      ADD_FAILURE() << "saved into an unsafe home";
    } catch (const platform::Error& refused) {
      EXPECT_NE(std::string(refused.what()).find("Set TELMORA_HOME to a folder that only you can write to"),
                std::string::npos)
          << refused.what();
    }
    EXPECT_FALSE(std::filesystem::exists(home.File()));
    ASSERT_EQ(::chown(home.Dir().c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(home.Dir().c_str(), 0700), 0);
  }
}

// A folder the bench makes is its user's alone whatever the umask, so the
// bench never makes a folder that it would refuse or others could use.
TEST_F(FolderSafety, FoldersTheBenchMakesAreItsUsersAlone) {
  const std::string nested = home.Dir() + "/made/here";
  ::setenv("TELMORA_HOME", nested.c_str(), 1);
  const mode_t umask = ::umask(0);
  const std::string run = platform::UserRunDir();
  ::umask(umask);
  for (const std::string& folder : {home.Dir() + "/made", nested, run}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_EQ(platform::UnsafeFolderReason(nested), "");
  EXPECT_EQ(platform::NotPrivateFolderReason(run), "");
  ASSERT_EQ(::chmod(run.c_str(), 0711), 0);
  EXPECT_NE(platform::NotPrivateFolderReason(run).find("other users can enter it (mode 0711)"), std::string::npos);
}

}  // namespace
