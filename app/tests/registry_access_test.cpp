/*
 * Checks ReadFromRegistry and WriteToRegistry against a registry file kept under a per-test home
 * (`home`), with every message box caught by the scripted UI (`ui`). `Store` seeds values of each
 * kind through TRegistry, as another program would leave them. `Read` asks for one of them on the
 * local machine, and `Stored` first drops the in-memory store so the value comes back from the
 * saved file. The tests cover: how a type code picks the reader; how a value's own type picks the
 * writer; reads and writes that yield Null or false with or without a box; a remote machine name;
 * and a save that cannot complete.
 */
#include "app/registry_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/test_home.h"
#include "platform/ui/ui_scripted.h"

namespace {

// One key path shared by every test; the cases that need another key name it directly.
const char* const kKey = "SOFTWARE\\MARNEK\\Telmora";

class RegistryAccessTest : public ::testing::Test {
 protected:
  // Values as another program (or an earlier run) left them.
  void Store() {
    TRegistry reg;
    // The second argument lets OpenKey create the key when it is absent, so seeding works on an
    // empty registry.
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // An empty value name writes the key's default value, which the `""` read case expects back as
    // "default".
    reg.WriteString("", "default");
    reg.WriteString("WavFile", "hello.wav");
    reg.WriteInteger("MaxRecordSecs", 300);
    reg.WriteBool("On", true);
    reg.WriteFloat("Float", 2.5);
    reg.WriteCurrency("Money", Currency(12.5));
    reg.WriteDate("When", when);
  }
  // The empty machine name selects the local registry; a named machine takes the remote branch
  // tested further down.
  static Variant Read(const AnsiString& name, int typeCode) {
    return ReadFromRegistry("", HKEY_CURRENT_USER, kKey, name, typeCode);
  }
  static Variant Stored(const AnsiString& name, int typeCode) {
    // Without this reset a write could pass while only held in memory; reloading proves the value
    // reached the file.
    platform::ResetRegistryStoreForTests();  // from the file, not from memory
    return Read(name, typeCode);
  }

  // A leap day with a non-midnight time, so a date round trip must keep both the date and the time
  // part.
  const TDateTime when = EncodeDateTime(2024, 2, 29, 13, 45, 10);
  // Each test gets its own home, and so its own registry file, reachable as home.File().
  TTestHome home;
  TScriptedUIScope ui;
};

TEST_F(RegistryAccessTest, TheTypeCodeChoosesTheReader) {
  Store();
  const struct {
    const char* name;
    int typeCode;
    Variant expected;
  } cases[] = {
      {"MaxRecordSecs", varSmallint, Variant(300)},
      {"MaxRecordSecs", varInteger, Variant(300)},
      {"Float", varSingle, Variant(2.5)},
      {"Float", varDouble, Variant(2.5)},
      {"Money", varCurrency, Variant(Currency(12.5))},
      {"When", varDate, Variant::FromDate(when)},
      {"WavFile", varOleStr, Variant("hello.wav")},
      {"WavFile", varByte, Variant("hello.wav")},  // a string, not a byte
      {"WavFile", varString, Variant("hello.wav")},
      {"On", varBoolean, Variant(true)},
      {"", varString, Variant("default")},  // the key's default value
      {"MaxRecordSecs", varVariant, Variant::Null()},
      {"MaxRecordSecs", varDispatch, Variant::Null()},
      {"MaxRecordSecs", 999, Variant::Null()},
      {"Missing", varInteger, Variant::Null()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + std::to_string(c.typeCode));
    const Variant got = Read(c.name, c.typeCode);
    // Type and value are checked apart, so a varSmallint read must return the same variant type as
    // Variant(300) and not just an equal number.
    EXPECT_EQ(got.VarType(), c.expected.VarType());
    EXPECT_TRUE(got == c.expected) << VarToStr(got);
  }
  // A key that does not exist yields Null, and the box count below shows this is not reported as a
  // problem.
  EXPECT_TRUE(ReadFromRegistry("", HKEY_CURRENT_USER, "SOFTWARE\\Nowhere", "x", varString).IsNull());
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(RegistryAccessTest, AStringWhereAnIntegerIsReadGivesOneProblemBoxAndNull) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    // The value is stored as the text "300", so reading it as varInteger is a data type mismatch
    // and not a conversion.
    reg.WriteString("MaxRecordSecs", "300");
  }
  EXPECT_TRUE(Read("MaxRecordSecs", varInteger).IsNull());
  ASSERT_EQ(ui->BoxCount(), 1u);
  const auto box = ui->Boxes()[0];
  EXPECT_EQ(box.text,
            "Internal Error in [PACKAGE method ReadFromRegistry()] msg: Invalid data type for 'MaxRecordSecs'");
  EXPECT_EQ(box.caption, "Problem Detected");
  EXPECT_EQ(box.flags, MB_OK);
}

TEST_F(RegistryAccessTest, AnEmptyKeyPathDoesNotTouchTheRegistry) {
  // Were the registry loaded, this file would be reported and moved aside.
  home.WriteFile("not a registry file\n");
  // With an empty key path, the read and the write return before the registry is loaded, so the
  // unreadable file is neither reported nor moved.
  EXPECT_TRUE(ReadFromRegistry("", HKEY_CURRENT_USER, "", "WavFile", varString).IsNull());
  EXPECT_FALSE(WriteToRegistry("", HKEY_CURRENT_USER, "", "WavFile", Variant("x")));
  EXPECT_EQ(ui->BoxCount(), 0u);
  EXPECT_EQ(TTestHome::Contents(home.File()), "not a registry file\n");
}

// The variant's own type chooses the stored type: small and normal integers give rdInteger;
// single, double, currency and date give rdBinary; OLE string, byte and string give rdString;
// booleans give rdInteger 1 or 0. Each value is read back through Stored, so the saved file is
// what gets checked.
TEST_F(RegistryAccessTest, TheValuesOwnTypeChoosesTheWriter) {
  const struct {
    const char* name;
    Variant value;
    TRegDataType stored;
    int readAs;
    Variant readBack;
  } cases[] = {
      {"Small", Variant(static_cast<short>(-7)), rdInteger, varInteger, Variant(-7)},
      {"MaxRecordSecs", Variant(-5), rdInteger, varInteger, Variant(-5)},
      {"Single", Variant(0.5f), rdBinary, varDouble, Variant(0.5)},
      {"Double", Variant(0.1), rdBinary, varDouble, Variant(0.1)},
      {"Money", Variant(Currency(-3.25)), rdBinary, varCurrency, Variant(Currency(-3.25))},
      {"When", Variant::FromDate(when), rdBinary, varDate, Variant::FromDate(when)},
      {"Ole", VarAsType(Variant("ole"), varOleStr), rdString, varString, Variant("ole")},
      {"Byte", Variant(static_cast<BYTE>(17)), rdString, varString, Variant("17")},
      {"WavFile", Variant(""), rdString, varString, Variant("")},
      {"On", Variant(true), rdInteger, varInteger, Variant(1)},  // written as 1, not -1
      {"Off", Variant(false), rdInteger, varBoolean, Variant(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(WriteToRegistry("", HKEY_CURRENT_USER, kKey, c.name, c.value));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.GetDataType(c.name), c.stored);
    const Variant back = Stored(c.name, c.readAs);
    EXPECT_TRUE(back == c.readBack) << VarToStr(back);
  }
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(RegistryAccessTest, WritesThatWriteNothing) {
  TRegistry reg;
  // Type 12 is handled without writing; the key is still created.
  EXPECT_TRUE(WriteToRegistry("", HKEY_CURRENT_USER, kKey, "V", Variant::OfType(varVariant)));
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(reg.ValueExists("V"));
  EXPECT_FALSE(WriteToRegistry("", HKEY_CURRENT_USER, kKey, "D", Variant::OfType(varDispatch)));
  EXPECT_FALSE(reg.ValueExists("D"));
  EXPECT_FALSE(WriteToRegistry("", HKEY_CURRENT_USER, kKey, "N", Variant::Null()));
  EXPECT_FALSE(reg.ValueExists("N"));
  // An empty value name is refused before the key is even created.
  EXPECT_FALSE(WriteToRegistry("", HKEY_CURRENT_USER, "SOFTWARE\\Other", "", Variant("x")));
  // The leading backslash makes the path absolute, because `reg` is still open at kKey.
  EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Other"));
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(RegistryAccessTest, ARemoteMachineGivesIntegerZeroAndFalseQuietly) {
  Store();
  // A remote read yields integer 0 and not Null, so callers cannot read "remote" as "missing"; the
  // local value must stay as Store left it.
  const Variant read = ReadFromRegistry("faraway", HKEY_CURRENT_USER, kKey, "WavFile", varString);
  EXPECT_EQ(read.VarType(), varInteger);
  EXPECT_EQ(read.ToInt(), 0);
  EXPECT_FALSE(WriteToRegistry("faraway", HKEY_CURRENT_USER, kKey, "WavFile", Variant("remote.wav")));
  EXPECT_TRUE(Read("WavFile", varString) == Variant("hello.wav"));
  EXPECT_EQ(ui->BoxCount(), 0u);
}

TEST_F(RegistryAccessTest, AWriteThatCannotBeSavedIsReportedNotClaimed) {
  ASSERT_TRUE(WriteToRegistry("", HKEY_CURRENT_USER, kKey, "MaxRecordSecs", Variant(300)));
  const std::string before = TTestHome::Contents(home.File());
  // A folder at the path home.TempFile() names makes the save fail. The stored file, and the value
  // a plain read returns, must stay at 300.
  std::filesystem::create_directory(home.TempFile());

  EXPECT_FALSE(WriteToRegistry("", HKEY_CURRENT_USER, kKey, "MaxRecordSecs", Variant(60)));
  ASSERT_EQ(ui->BoxCount(), 1u);
  const auto box = ui->Boxes()[0];
  // rfind at position 0 is a prefix test: the text after the final ": " is the system's reason,
  // which varies.
  EXPECT_EQ(box.text.rfind("Internal Error in [PACKAGE method WriteToRegistry()] msg: Failed to set data for "
                           "'MaxRecordSecs': ",
                           0),
            0u)
      << box.text;
  EXPECT_EQ(box.caption, "Problem Detected");
  EXPECT_EQ(TTestHome::Contents(home.File()), before);
  EXPECT_TRUE(Read("MaxRecordSecs", varInteger) == Variant(300));
}

}  // namespace
