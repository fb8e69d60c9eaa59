/*
 * Checks how reference points are looked up by name, the default list colours, and that a scoped
 * settings record replaces the global one and then gives it back.
 */
#include "core/base/configrec.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(ConfigRec, ReferencePointNamesAreEverythingAfterTheSecondBlankComparedExactly) {
  TConfigRec c;
  // "bad" has no blank and "1 2" only one, so both have an empty name; looking up "" answers the
  // first of them, index 3.
  c.home = {"50 14 HOME", "50.1 14.2 Car Park North", "49 13 car park north", "bad", "1 2"};
  EXPECT_EQ(c.FindHome("HOME"), 0);
  EXPECT_EQ(c.FindHome("Car Park North"), 1);
  EXPECT_EQ(c.FindHome("car park north"), 2);
  EXPECT_EQ(c.FindHome("Car Park"), -1);
  // A line without a name answers an empty name; it must not match a real name.
  EXPECT_EQ(c.FindHome(""), 3);

  // The old entry shows that the list is replaced, not appended to.
  std::vector<std::string> names = {"stale"};
  c.GetHomeNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"HOME", "Car Park North", "car park north", "", ""}));
}

TEST(ConfigRec, ListColourDefaultsAndOutOfRangeIsWhite) {
  EXPECT_EQ(ColorGetDefault(1), 0xCCFFFFu);
  EXPECT_EQ(ColorGetDefault(8), 0x808080u);
  EXPECT_EQ(ColorGetDefault(-1), 0xFFFFFFu);
  EXPECT_EQ(ColorGetDefault(9), 0xFFFFFFu);
  TConfigRec c;
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(c.ListColor[i], ColorGetDefault(i));
}

TEST(ConfigRec, ScopedReplacementIsSeenEverywhereAndRestored) {
  TConfigRec& original = ConfigRec();
  {
    TConfigRec mine;
    mine.NoDown = true;
    ScopedConfigRec guard(&mine);
    EXPECT_TRUE(ConfigRec().NoDown);
    EXPECT_EQ(&ConfigRec(), &mine);
  }
  EXPECT_EQ(&ConfigRec(), &original);
}

}  // namespace
}  // namespace hx
