/*
 * Checks three small utilities: the assertion macro, the JSON reader addressed by paths, and the
 * version and environment helpers. The assertion test captures stderr around each use and looks at
 * both the text logged and the value the macro yields. The JSON tests reuse one object across
 * several parses, so they also show what a refused text does to the document held before it. The
 * version and environment tests compare results with fixed answers, the latter through variables
 * set in the process itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/util/assert.h"
#include "core/util/jsonpath.h"
#include "core/util/version.h"

using namespace hx;

TEST(Assert, LogsAndRecovers) {
  testing::internal::CaptureStderr();
  int* p = nullptr;
  bool reached = false;
  auto f = [&] {
    // A failed HX_ASSERT does not end the process: it logs the condition's text with the file name
    // and yields false, so the caller can leave by its own return. The lambda gives that return a
    // scope of its own, and the test goes on after it.
    if (!HX_ASSERT(p != nullptr))
      return;
    reached = true;
  };
  f();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(reached);
  EXPECT_NE(log.find("p != nullptr"), std::string::npos);
  EXPECT_NE(log.find("misc_test.cpp:"), std::string::npos);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(HX_ASSERT(1 + 1 == 2));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SimpleJSon, Paths) {
  TSimpleJSon j;
  EXPECT_EQ(j.AsString("a"), "");  // no document yet
  ASSERT_TRUE(
      j.ParseString(R"({"a":{"b":[1,2,3],"s":"t\u00e4","f":2.75,"n":null,"t":true,"o":{"x":[{"y":"deep"}]}},
                               "num":"42"})"));
  EXPECT_EQ(j.AsArraySize("a.b"), 3);
  EXPECT_EQ(j.AsInteger("a.b[1]"), 2);
  EXPECT_EQ(j.AsString("a.x"), "");
  // "a" is an object, and only arrays have a size here, so its six members count as 0.
  EXPECT_EQ(j.AsArraySize("a"), 0);
  EXPECT_EQ(j.AsString("a.s"), "t\xC3\xA4");
  EXPECT_EQ(j.AsString("a.b[2]"), "3");
  EXPECT_EQ(j.AsString("a.b"), "[1,2,3]");
  EXPECT_EQ(j.AsString("a.n"), "");
  EXPECT_EQ(j.AsString("a.o.x[0].y"), "deep");
  EXPECT_DOUBLE_EQ(j.AsDouble("a.f"), 2.75);
  // The fraction is cut off, not rounded: 2.75 reads as 2.
  EXPECT_EQ(j.AsInteger("a.f"), 2);
  EXPECT_EQ(j.AsInteger("a.t"), 1);
  EXPECT_EQ(j.AsInteger("num"), 42);
  // Paths through the wrong kind of value, or out of range, give the defaults.
  EXPECT_EQ(j.AsInteger("a.b[3]"), 0);
  EXPECT_EQ(j.AsString("a.b.c"), "");
  EXPECT_EQ(j.AsString("a.s[0]"), "");
  EXPECT_EQ(j.AsInteger("a.b[x]"), 0);

  EXPECT_FALSE(j.ParseString("{not json"));
  // A refused text also drops the former document: "a.s" gave a value above and is empty now.
  EXPECT_EQ(j.AsString("a.s"), "");
  // Nesting: 512 levels are a document, deeper ones are refused (their text would overrun the stack);
  // brackets inside strings do not count.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(j.ParseString(nested(512)));
  // The empty path addresses the root, whose text is 512 opening and 512 closing brackets, 1024
  // characters.
  EXPECT_EQ(j.AsString("").size(), 1024u);
  EXPECT_TRUE(j.ParseString("[\"" + std::string(100000, '[') + "\"]"));
  EXPECT_FALSE(j.ParseString(nested(513)));
  EXPECT_FALSE(j.ParseString(nested(100000)));
  EXPECT_EQ(j.AsArraySize("a.b"), 0);
  ASSERT_TRUE(j.ParseString("[10,[20,30]]"));
  EXPECT_EQ(j.AsInteger("[1][0]"), 20);
  ASSERT_TRUE(j.ParseString("{\"n\":\"M\xFCller\"}"));  // an 8-bit answer still parses
  EXPECT_EQ(j.AsString("n"), "M\xC3\xBCller");
}

// Integers beyond the 64-bit range read as 0, whatever form they come in (an unsigned number, a float, a
// string); the range's own ends read as they are, floats just inside it truncated. A float of -2^63 is also
// what an integer written just below the range becomes, and reads 0 with it.
TEST(SimpleJSon, IntegersOutOfRangeReadZero) {
  TSimpleJSon j;
  ASSERT_TRUE(j.ParseString(R"({"max":9223372036854775807,"min":-9223372036854775808,
    "over":9223372036854775808,"umax":18446744073709551615,"f":1e19,"s":"9223372036854775808",
    "fin":9.2233720368547748e18,"fmin":-9.2233720368547758e18,"f921":9.21e18,"f2p63":9.2233720368547758e18,
    "under":-9223372036854775809,"fneg":-9.2233720368547748e18})"));
  // Doubles just below 2^63 lie 1024 apart, so "fin" is held as 9223372036854775808 - 1024 =
  // 9223372036854774784, the largest float that still fits; "fneg" is its mirror image.
  const std::pair<const char*, std::int64_t> cases[] = {{"max", INT64_MAX},
                                                        {"min", INT64_MIN},
                                                        {"over", 0},
                                                        {"umax", 0},
                                                        {"f", 0},
                                                        {"s", 0},
                                                        {"fin", 9223372036854774784},
                                                        {"fmin", 0},
                                                        {"f921", 9210000000000000000},
                                                        {"f2p63", 0},
                                                        {"under", 0},
                                                        {"fneg", -9223372036854774784}};
  for (const auto& [path, want] : cases)
    EXPECT_EQ(j.AsInteger(path), want) << path;
}

TEST(Version, CompareVer) {
  // The flag tells whether ask is newer than cur. Parts compare as numbers, so 1.10 beats 1.9, and
  // letters decide between equal numbers. An empty or "-1" current version never makes "1.0"
  // newer.
  struct Case {
    const char *ask, *cur;
    bool newer;
  } cases[] = {
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"1.2b", "1.2a", true},
      {"1.2a", "1.2", true},
      {"1.2", "1.2a", false},
      {"1.0.1", "1.0", true},
      {"1.0", "1.0.1", false},
      {"2.0", "10.0", false},
      {"1.0", "-1", false},
      {"1.0", "", false},
      {"1.0", "1.0", false},
      {"-1", "1.0", false},
      {" 2 . 1", "2.0", true},
      {"1.2B", "1.2a", false},  // ordinal: "B" < "a"
      {"99999999999999999999.1", "9.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVer(c.ask, c.cur), c.newer) << c.ask << " vs " << c.cur;
  // readver splits its first argument in place: the digits stay and close up, the letter moves to
  // the suffix.
  std::string part = "1a2", suffix;
  readver(part, suffix);
  EXPECT_EQ(part, "12");
  EXPECT_EQ(suffix, "a");
}

TEST(Version, Environment) {
  setenv("HX_TEST_VAR", "value", 1);
  unsetenv("HX_TEST_MISSING");
  EXPECT_EQ(GetEnvir("HX_TEST_VAR"), "value");
  EXPECT_EQ(GetEnvir("HX_TEST_MISSING"), "");
  EXPECT_EQ(ExpandEnvir("a %HX_TEST_VAR% b"), "a value b");
  // An unknown name stays with both its percent signs, and the search goes on behind them, so the
  // later variable is still replaced.
  EXPECT_EQ(ExpandEnvir("%HX_TEST_MISSING%x%HX_TEST_VAR%"), "%HX_TEST_MISSING%xvalue");
  EXPECT_EQ(ExpandEnvir("100% sure"), "100% sure");
  unsetenv("HX_TEST_VAR");
}
