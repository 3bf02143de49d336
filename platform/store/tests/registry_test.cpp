/*
 * Tests TRegistry over the file-backed registry store, which keeps every key in one text file in
 * .reg format under a private folder. The tests cover values that come back intact after a save
 * and a reload, files edited by hand or changed on disk between saves, how the temporary save copy
 * is handled, errors for the wrong type or a missing value, key path rules and read-only keys.
 * They also cover a damaged or unreadable file, which is moved aside with one message box, and
 * failed saves. Each test gets its own folder from TTestHome and a scripted UI that records boxes
 * instead of showing them. ResetRegistryStoreForTests drops what the store holds in memory, so the
 * next access loads the file again.
 */
#include "platform/classlib/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "platform/store/registry_file.h"
#include "platform/store/registry_store.h"
#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

namespace {

// Written without a leading backslash, so it is relative to the open key; at first no key is open
// and it starts at the root.
const char* const kKey = "SOFTWARE\\MARNEK\\Telmora";

// Members are built in order: home points TELMORA_HOME at a fresh folder and resets the store,
// then ui installs the scripted UI. They are torn down in reverse order.
class RegistryTest : public ::testing::Test {
 protected:
  TTestHome home;
  TScriptedUIScope ui;
};

TEST_F(RegistryTest, EveryTypeSurvivesASaveAndAFreshLoad) {
  // Holds backslashes, quotes, a newline, a tab and a control byte; each must be escaped inside
  // the file's quoted text, as the WavFile line below expects.
  const std::string awkward = "C:\\sounds\\a \"b\".wav\nsecond line\ttab\x01 end";
  std::vector<BYTE> blob(100);
  // The cast keeps i * 7 modulo 256, so bytes above 0x7F occur too: i = 40 gives 280, stored as
  // 24.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 7);
  const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 45, 10);
  {
    // Each write saves at once, so the file can be inspected once this scope ends.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // The empty name is the key's default value, written as @= in the file.
    reg.WriteString("", "default");
    reg.WriteString("WavFile", awkward);
    reg.WriteString("Empty", "");
    reg.WriteInteger("MaxRecordSecs", 300);
    reg.WriteInteger("Negative", -5);
    reg.WriteBool("On", true);
    reg.WriteBool("Off", false);
    reg.WriteFloat("Float", 0.1);
    reg.WriteCurrency("Money", Currency(12.3456));
    reg.WriteDate("When", when);
    reg.WriteBinaryData("Blob", blob.data(), static_cast<int>(blob.size()));
    // A null pointer with length zero still makes a binary value, written as hex: with no bytes.
    reg.WriteBinaryData("NoBytes", nullptr, 0);
    // After RootKey changes, a path with a leading backslash starts at the new root.
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Other", true));
    reg.WriteInteger("Machine", 1);
  }

  const std::string text = TTestHome::Contents(home.File());
  // An rfind from position 0 that returns 0 means the text starts with the header.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u) << text;
  // 300 is 0x12c, padded to eight hex digits; -5 seen as an unsigned 32-bit number is 0xfffffffb.
  for (const char* line : {"[HKEY_CURRENT_USER\\SOFTWARE\\MARNEK\\Telmora]\n@=\"default\"\n",
                           "\n\"MaxRecordSecs\"=dword:0000012c\n", "\n\"Negative\"=dword:fffffffb\n",
                           "\n\"WavFile\"=\"C:\\\\sounds\\\\a \\\"b\\\".wav\\nsecond line\\ttab\\x01 end\"\n",
                           "\n\"NoBytes\"=hex:\n", "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }

  // Forces the reads below to come from the file, not from memory.
  platform::ResetRegistryStoreForTests();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_EQ(reg.ReadString("wavfile"), awkward);  // names ignore case
  EXPECT_EQ(reg.ReadString("Empty"), "");
  EXPECT_EQ(reg.GetDataType("Empty"), rdString);
  EXPECT_EQ(reg.ReadInteger("MaxRecordSecs"), 300);
  EXPECT_EQ(reg.ReadInteger("Negative"), -5);
  EXPECT_TRUE(reg.ReadBool("On"));
  EXPECT_FALSE(reg.ReadBool("Off"));
  // Exact equality: the double must come back bit for bit, not just close.
  EXPECT_EQ(reg.ReadFloat("Float"), 0.1);
  EXPECT_EQ(reg.ReadCurrency("Money"), Currency(12.3456));
  EXPECT_EQ(reg.ReadDate("When"), when);
  std::vector<BYTE> back(200);
  // The buffer has room for 200 bytes, but the call returns the 100 that are stored.
  EXPECT_EQ(reg.ReadBinaryData("Blob", back.data(), static_cast<int>(back.size())), 100);
  back.resize(100);
  EXPECT_EQ(back, blob);
  EXPECT_EQ(reg.GetDataType("NoBytes"), rdBinary);
  EXPECT_EQ(reg.GetDataSize("NoBytes"), 0);
  reg.RootKey = HKEY_LOCAL_MACHINE;
  // Key paths ignore case as value names do.
  ASSERT_TRUE(reg.OpenKey("\\software\\other", false));
  EXPECT_EQ(reg.ReadInteger("Machine"), 1);
  // Nothing in the round trip raised a message box.
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(RegistryTest, ReadsAFileAPersonWroteByHand) {
  // The file opens with bytes ahead of the header and uses CRLF line endings. It has a ';' comment
  // line, a root name in lower case, a short dword with trailing spaces, and hex data carried onto
  // the next line by a trailing backslash.
  home.WriteFile(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; edited by hand\r\n"
      "[hkey_current_user\\Software\\Marnek\\Telmora]\r\n"
      "\"MaxRecordSecs\"=dword:3C  \r\n"
      "\"Key\"=hex:01,02,\\\r\n"
      "  03,04\r\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  // dword:3C is hex, so 0x3C gives 60.
  EXPECT_EQ(reg.ReadInteger("MaxRecordSecs"), 60);
  BYTE bytes[4] = {};
  // 01,02 and the continued 03,04 join into four bytes; the last one being 4 shows the
  // continuation line was read.
  EXPECT_EQ(reg.ReadBinaryData("Key", bytes, 4), 4);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(RegistryTest, AnEditMadeWhileTheBenchRunsIsKeptWhenItSaves) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("WavFile", "/tmp/a.wav");
  // Someone edits the file by hand meanwhile.
  home.WriteFile(TTestHome::Contents(home.File()) + "\"CallPhoneNumber\"=\"5551234\"\r\n");
  // No reset happens before this read, yet it sees the edit, so the store notices that the file
  // changed on disk.
  EXPECT_EQ(reg.ReadString("CallPhoneNumber"), "5551234");
  // This save must keep the hand-made value rather than write back the older copy held in memory.
  reg.WriteInteger("MaxRecordSecs", 42);
  // The fresh reader checks on disk that the first write, the edit and the second write all
  // survived.
  platform::ResetRegistryStoreForTests();
  TRegistry fresh;
  ASSERT_TRUE(fresh.OpenKey(kKey, false));
  EXPECT_EQ(fresh.ReadString("WavFile"), "/tmp/a.wav");
  EXPECT_EQ(fresh.ReadString("CallPhoneNumber"), "5551234");
  EXPECT_EQ(fresh.ReadInteger("MaxRecordSecs"), 42);
  EXPECT_EQ(ui->BoxCount(), 0u);
}

// What stands at the save's temporary name is never written through: a
// link planted there would otherwise carry the settings onto its target.
TEST_F(RegistryTest, ASaveNeverWritesThroughWhatStandsAtItsTemporaryName) {
  const std::string victim = home.Dir() + "/victim";
  std::ofstream(victim) << "only the owner writes this";
  // Plants a link at the name this process saves through before renaming.
  std::filesystem::create_symlink(victim, home.TempFile());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("MaxRecordSecs", 60);
  // The link's target is untouched, yet the value still reached the real file.
  EXPECT_EQ(TTestHome::Contents(victim), "only the owner writes this");
  EXPECT_NE(TTestHome::Contents(home.File()).find("\"MaxRecordSecs\"=dword:0000003c"), std::string::npos);
  EXPECT_FALSE(std::filesystem::is_symlink(home.TempFile()));
}

// A bench killed while saving leaves its temporary copy; the next start
// clears it, but not one of a process still running.
TEST_F(RegistryTest, TheNextStartClearsWhatAKilledSaveLeft) {
  // The child exits at once and waitpid reaps it, so its pid no longer names a running child.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // Temporary names follow the pattern File().<pid>.tmp, as in TTestHome::TempFile.
  const std::string stale = home.File() + "." + std::to_string(gone) + ".tmp";
  // Pid 1 is a process that is still running, so its copy must stay.
  const std::string running = home.File() + ".1.tmp";
  // The part between the dots is not a pid, so this name is not treated as a temporary copy.
  const std::string unrelated = home.File() + ".backup.tmp";
  for (const std::string& path : {stale, running, unrelated}) std::ofstream(path) << "half a save";

  TRegistry reg;
  // The first access loads the file, and the stale copy is cleared during that load.
  EXPECT_FALSE(reg.KeyExists(kKey));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
}

TEST_F(RegistryTest, AReaderOfAnotherTypeRaisesInvalidDataType) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteString("Text", "300");
  reg.WriteInteger("Number", 300);
  const BYTE four[4] = {1, 2, 3, 4};
  reg.WriteBinaryData("Four", four, 4);
  reg.WriteFloat("Eight", 1.5);
  BYTE small[4];
  // Each case pairs the name expected in the error message with a read that must throw.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Text", [&] { reg.ReadInteger("Text"); }},
      {"Text", [&] { reg.ReadBool("Text"); }},
      {"Text", [&] { reg.ReadFloat("Text"); }},
      {"Number", [&] { reg.ReadString("Number"); }},
      {"Number", [&] { reg.ReadDate("Number"); }},
      {"Four", [&] { reg.ReadInteger("Four"); }},
      {"Four", [&] { reg.ReadCurrency("Four"); }},  // right type, wrong size
      {"Eight", [&] { reg.ReadBinaryData("Eight", small, sizeof small); }},
  };
  for (const auto& [name, read] : cases) {
    try {
      read();
      // Reached only if the read did not throw.
      ADD_FAILURE() << name << " was read";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message, std::string("Invalid data type for '") + name + "'");
    }
  }
}

TEST_F(RegistryTest, MissingValuesAndKeys) {
  TRegistry reg;
  // Without create, a missing key is not opened.
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(reg.KeyExists(kKey));
  // A write with no key open throws.
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException);  // no key open
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  // Creating a key creates its parents too.
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\MARNEK"));  // parents come with it
  EXPECT_FALSE(reg.ValueExists("Nope"));
  // A missing value reads as an empty string, zero bytes, rdUnknown and size -1, but ReadInteger
  // throws instead of returning a number.
  EXPECT_EQ(reg.ReadString("Nope"), "");
  EXPECT_EQ(reg.ReadBinaryData("Nope", nullptr, 0), 0);
  EXPECT_EQ(reg.GetDataType("Nope"), rdUnknown);
  EXPECT_EQ(reg.GetDataSize("Nope"), -1);
  try {
    reg.ReadInteger("Nope");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message, "Failed to get data for 'Nope'");
  }
  // Deleting a value that does not exist reports false.
  EXPECT_FALSE(reg.DeleteValue("Nope"));
}

TEST_F(RegistryTest, KeyPathsAreRelativeToTheOpenKeyUnlessTheyStartAtTheRoot) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE", true));
  // The path is relative to SOFTWARE and may end in a backslash; together they give kKey.
  ASSERT_TRUE(reg.OpenKey("MARNEK\\Telmora\\", true));
  EXPECT_EQ(reg.CurrentPath(), kKey);
  EXPECT_TRUE(reg.OpenKey("\\SOFTWARE", false));
  // A leading backslash goes back to the root, and CurrentPath shows no leading backslash.
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE");
  // An empty path part from a doubled backslash and a newline in a name are both refused.
  EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\\\MARNEK", true));
  EXPECT_FALSE(reg.OpenKey("bad\nname", true));
  // Only some roots are kept in the file. Opening under any other fails without setting
  // CreateError; RegFlushKey gives ERROR_SUCCESS for a kept root and ERROR_INVALID_HANDLE for one
  // that is not.
  reg.RootKey = HKEY_USERS;  // not kept here
  EXPECT_FALSE(reg.OpenKey("\\SOFTWARE", true));
  EXPECT_EQ(reg.CreateError(), "") << "a root not kept here is no failed save";
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(HKEY_USERS), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseChangesAndDeletionsPersist) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Gone", 1);
    reg.WriteInteger("Kept", 2);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  // On a read-only key a write throws and a delete returns false.
  EXPECT_THROW(reg.WriteInteger("Gone", 3), ERegistryException);
  EXPECT_FALSE(reg.DeleteValue("Gone"));
  // Opening the same key again without read-only allows the delete.
  ASSERT_TRUE(reg.OpenKey(AnsiString("\\") + kKey, false));
  EXPECT_TRUE(reg.DeleteValue("Gone"));
  // After the reset the checks reload the file, proving the deletion was saved.
  platform::ResetRegistryStoreForTests();
  EXPECT_FALSE(reg.ValueExists("Gone"));
  EXPECT_TRUE(reg.ValueExists("Kept"));
}

TEST_F(RegistryTest, OnlyTheLocalMachineConnects) {
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer leaves a final zero, so host is terminated even if the
  // name is cut short.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  TRegistry reg;
  // An empty name, localhost and this machine's own host name connect; any other name, with or
  // without leading backslashes, is refused.
  EXPECT_TRUE(reg.RegistryConnect(""));
  EXPECT_TRUE(reg.RegistryConnect("\\\\localhost"));
  EXPECT_TRUE(reg.RegistryConnect(AnsiString("\\\\") + host));
  EXPECT_FALSE(reg.RegistryConnect("\\\\faraway"));
  EXPECT_FALSE(reg.RegistryConnect("faraway"));
}

TEST_F(RegistryTest, ADamagedFileIsReportedOnceKeptAsideAndTheDefaultsAreUsed) {
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"REGEDIT4\n", "line 1: the first line must be"},
      {"Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", "line 2: a value comes before any [key] line"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=dword:123456789\n", "line 3: a dword"},
      {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"open\n", "line 4: quoted text"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"\\q\"\n", "line 3: unknown escape"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex:1,2\n", "line 3: hex data"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,\\", "line 3: the file ends"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex:01,\\\n\n", "line 3: hex data"},
      {"Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\S]\n", "line 2: unknown root key 'HKEY_NOWHERE'"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n\"a\"=hex(2):00\n", "line 3: unsupported"},
  };
  // Each case starts clean: earlier set-aside files removed, the store reset and the recorded
  // boxes cleared, so the counts below belong to this case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const auto& aside : home.SetAsideFiles()) std::filesystem::remove(aside);
    platform::ResetRegistryStoreForTests();
    ui->ClearBoxes();
    home.WriteFile(c.text);

    TRegistry reg;
    // Asked twice, yet only one box is expected: the damage is reported once, not on every access.
    EXPECT_FALSE(reg.KeyExists("\\S"));
    EXPECT_FALSE(reg.KeyExists("\\S"));
    ASSERT_EQ(ui->BoxCount(), 1u);
    const auto box = ui->Boxes()[0];
    EXPECT_EQ(box.caption, "Registry");
    // The box names the file and the line where reading failed.
    EXPECT_NE(box.text.find(home.File()), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(c.where), std::string::npos) << box.text;

    const auto aside = home.SetAsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    // The set-aside copy holds the damaged text unchanged, and nothing is left at the registry's
    // own name.
    EXPECT_EQ(TTestHome::Contents(aside[0]), c.text);
    EXPECT_FALSE(std::filesystem::exists(home.File()));

    // The next change starts a new file; the damaged one stays as it was.
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // The first write after the damage creates a new file; the set-aside copy is untouched and no
    // further box appears.
    reg.WriteInteger("MaxRecordSecs", 300);
    EXPECT_TRUE(std::filesystem::exists(home.File()));
    EXPECT_EQ(TTestHome::Contents(aside[0]), c.text);
    EXPECT_EQ(ui->BoxCount(), 1u);
  }
}

TEST_F(RegistryTest, AnUnreadableFileIsSetAsideToo) {
  // A folder at the file's name cannot be read as a file, and it is set aside like a damaged file.
  std::filesystem::create_directory(home.File());
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(kKey));
  ASSERT_EQ(ui->BoxCount(), 1u);
  EXPECT_NE(ui->Boxes()[0].text.find("cannot be read"), std::string::npos) << ui->Boxes()[0].text;
  EXPECT_EQ(home.SetAsideFiles().size(), 1u);
}

TEST_F(RegistryTest, AFailedSaveLeavesTheFileAndTheValueAsTheyWere) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("MaxRecordSecs", 300);
  const std::string before = TTestHome::Contents(home.File());

  // A folder at the temporary name makes the next save fail.
  std::filesystem::create_directory(home.TempFile());  // the save cannot write its new copy
  try {
    reg.WriteInteger("MaxRecordSecs", 60);
    FAIL() << "the write reported success";
  } catch (const ERegistryException& e) {
    // The message starts with this fixed prefix and goes on with the reason.
    EXPECT_EQ(e.Message.rfind("Failed to set data for 'MaxRecordSecs': ", 0), 0u) << e.Message;
  }
  // Creating a key needs a save too, so it fails, and CreateError holds the reason.
  EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\New", true));
  EXPECT_NE(reg.CreateError().find("cannot create"), std::string::npos) << reg.CreateError();
  // The file on disk and the value in memory are both still as before, and the key that failed to
  // be created is absent.
  EXPECT_EQ(TTestHome::Contents(home.File()), before);
  ASSERT_TRUE(reg.OpenKey(AnsiString("\\") + kKey, false));
  EXPECT_EQ(reg.ReadInteger("MaxRecordSecs"), 300);
  EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\New"));

  // Once the folder is gone, saving works again; the reset confirms the new value is on disk.
  std::filesystem::remove(home.TempFile());
  reg.WriteInteger("MaxRecordSecs", 60);
  platform::ResetRegistryStoreForTests();
  EXPECT_EQ(reg.ReadInteger("MaxRecordSecs"), 60);
}

// Beneath TRegistry the store throws what it cannot do; a damaged file found
// on the way is still reported, even when the change itself then throws.
TEST_F(RegistryTest, TheStoreThrowsWhatItCannotDo) {
  using namespace platform::registry_store;
  // The damaged header is reported with a box even though SetValue on a missing key then throws.
  home.WriteFile("REGEDIT4\n");
  EXPECT_THROW(SetValue(HKEY_CURRENT_USER, "Nowhere", "a", platform::RegistryValue{}), platform::Error);
  EXPECT_EQ(ui->BoxCount(), 1u);
  // A root that is not kept in the file throws at the store level.
  EXPECT_THROW(CreateKey(HKEY_CLASSES_ROOT, "S"), platform::Error);

  ASSERT_NO_THROW(CreateKey(HKEY_CURRENT_USER, "S"));
  std::filesystem::create_directory(home.TempFile());  // the save cannot write its new copy
  // A key whose save failed is not left behind in memory.
  EXPECT_THROW(CreateKey(HKEY_CURRENT_USER, "S\\T"), platform::Error);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "S\\T"));

  try {
    platform::ParseRegFile("Windows Registry Editor Version 5.00\n\n[HKEY_NOWHERE]\n");
    FAIL() << "a damaged file was understood";
  } catch (const platform::RegFileError& fault) {
    EXPECT_EQ(fault.line(), 3);
    EXPECT_STREQ(fault.what(), "line 3: unknown root key 'HKEY_NOWHERE'");
  }
}

}  // namespace
