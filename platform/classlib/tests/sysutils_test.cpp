/*
 * Tests strict integer conversion at its edges, the formatting of encoded dates, and the order in
 * which an owner destroys the components it owns.
 */
#include <gtest/gtest.h>

#include "platform/classlib/classes.h"
#include "platform/classlib/sysutils.h"

TEST(SysUtils, StrictIntegerConversion) {
  struct Case {
    const char* text;
    bool valid;
    int value;
  };
  // Covers both 32-bit limits, one past the maximum, a leading blank, a decimal point and a bare
  // sign. Each invalid text must both throw and make StrToIntDef return the fallback 300.
  const Case cases[] = {{"300", true, 300},
                        {"-5", true, -5},
                        {"+7", true, 7},
                        {"2147483647", true, 2147483647},
                        {"-2147483648", true, -2147483647 - 1},
                        {"2147483648", false, 0},
                        {"abc", false, 0},
                        {"", false, 0},
                        {" 1", false, 0},
                        {"1.5", false, 0},
                        {"-", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.valid) {
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError);
      EXPECT_EQ(StrToIntDef(c.text, 300), 300);
    }
  }
  try {
    StrToInt("abc");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
  }
}

TEST(SysUtils, DateTimeFormatting) {
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", EncodeDateTime(2002, 5, 3, 14, 5, 9)), "2002/05/03 14:05:09");
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", EncodeDateTime(1999, 12, 31, 23, 59, 59)), "1999/12/31 23:59:59");
  // A leap day exercises the March-based day count.
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd", EncodeDateTime(2024, 2, 29, 0, 0, 0)), "2024/02/29");
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
}

TEST(Components, OwnerDestroysOwnedLastFirst) {
  std::vector<AnsiString> order;
  struct Probe : TComponent {
    Probe(TComponent* owner, AnsiString n, std::vector<AnsiString>& log) : TComponent(owner), log_(log) { Name = n; }
    ~Probe() override { log_.push_back(Name); }
    std::vector<AnsiString>& log_;
  };
  auto* root = new TComponent(nullptr);
  new Probe(root, "a", order);
  auto* b = new Probe(root, "b", order);
  new Probe(root, "c", order);
  delete b;  // an owned component deleted early leaves its owner
  EXPECT_EQ(root->ComponentCount(), 2);
  delete root;
  // b logs when it is deleted early. Deleting root then destroys the remaining owned components
  // last-added first, c before a, and root is not a Probe, so it logs nothing.
  EXPECT_EQ(order, (std::vector<AnsiString>{"b", "c", "a"}));
}
