// The tags both imports write from what their source says of a cache.
#include "core/geo/importtags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hx {
namespace {

// Records each tag write as one line of text, in call order, so a case compares the whole sequence
// WriteImportTags makes; a missing, extra or reordered call fails it.
class RecordingTagWriter : public ITagWriter {
 public:
  void replace(const std::string& category, const std::string& value) override {
    calls.push_back(category + "=" + value);
  }
  void replaceList(const std::string& category, const std::vector<std::string>& list) override {
    // Brackets tell a list write from a plain one: an empty list would read gcimage=[], so the
    // expected gcimage=X has to come through replace.
    std::string line = category + "=[";
    for (const std::string& v : list)
      line += v + ";";
    calls.push_back(line + "]");
  }
  void clear(const std::string& category) override { calls.push_back(category + " cleared"); }
  std::vector<std::string> calls;
};

// An unset field makes no call, but a set, empty one does: empty text clears cachenote, zero
// writes favorites=0. The count 4000000000 exceeds 32 bits.
TEST(ImportTags, WhatTheSourceSaysDecidesEachTagAndSilenceKeepsIt) {
  struct Case {
    const char* what;
    TImportTags tags;
    std::vector<std::string> calls;
  } cases[] = {
      {"nothing said", {}, {}},
      {"everything set",
       {true, 17, std::string("code 1234"), std::vector<std::string>{"<a>1</a>", "<a>2</a>"}},
       {"cachenote=code 1234", "PMO=X", "favorites=17", "gcimage=[<a>1</a>;<a>2</a>;]"}},
      {"everything empty",
       {false, 0, std::string(), std::vector<std::string>{}},
       {"cachenote cleared", "PMO cleared", "favorites=0", "gcimage=X"}},
      {"only favourites", {std::nullopt, 4000000000LL, std::nullopt, std::nullopt}, {"favorites=4000000000"}},
  };
  for (const Case& c : cases) {
    // A new writer for each case, because calls only grows.
    RecordingTagWriter out;
    WriteImportTags(c.tags, out);
    EXPECT_EQ(out.calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace hx
