// The tag CSV file, the export and import of a category, tag changes on the selected lines, and dropped
// files becoming attachments.

#include "core/geo/tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "core/env/files.h"
#include "model/attachdrop.h"
#include "model/tagcsv.h"
#include "model/tagmulti.h"
#include "tests/model/worklist_fixture.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Binary mode keeps CR LF pairs as they are, so tests compare exact bytes. A file that cannot be
// opened reads as an empty string, the same as an empty file.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held and makes no folders. The stream closes on return, so the bytes are
// written out before the tested code reads them.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

TEST(TagCsvTest, FormatMarksQuotesAndEndsEveryLine) {
  // With no rows the result is still the three-byte UTF-8 mark.
  EXPECT_EQ(FormatTagCsv({}), "\xEF\xBB\xBF");
  // A value is put in quotes even when empty, and a quote inside it is doubled: say "hi" becomes
  // "say ""hi""". The quotes also let a;b keep its semicolon.
  EXPECT_EQ(FormatTagCsv({{"GC1", "say \"hi\""}, {"GC2", ""}, {"GC3", "a;b \xC3\xA9"}}),
            "\xEF\xBB\xBFGC1;\"say \"\"hi\"\"\"\r\nGC2;\"\"\r\nGC3;\"a;b \xC3\xA9\"\r\n");
}

TEST(TagCsvTest, ParseCases) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<TTagCsvRow> rows;
  };
  // Quotes are taken off only when they enclose the whole value. One that starts without a quote,
  // or never closes its quote, is kept letter for letter, so "open keeps its leading quote. Blanks
  // outside the quotes are dropped from both code and value.
  const Case cases[] = {
      {"mark and CR LF", "\xEF\xBB\xBFGC1;\"a\"\r\nGC2;\"b\"\r\n", {{"GC1", "a"}, {"GC2", "b"}}},
      {"LF and CR alone", "GC1;\"a\"\nGC2;\"b\"\rGC3;\"c\"", {{"GC1", "a"}, {"GC2", "b"}, {"GC3", "c"}}},
      {"doubled quotes", "GC1;\"say \"\"hi\"\"\"\r\n", {{"GC1", "say \"hi\""}}},
      {"blanks around", "  GC1 ;  \"x y\"  \r\n", {{"GC1", "x y"}}},
      {"unquoted kept", "GC1;plain \"q\"\r\n", {{"GC1", "plain \"q\""}}},
      {"open quote kept", "GC1;\"open\r\n", {{"GC1", "\"open"}}},
      {"first semicolon splits", "GC1;\"a;b\"\r\n", {{"GC1", "a;b"}}},
      {"line without semicolon skipped", "no separator\r\nGC1;\"a\"\r\n\r\n", {{"GC1", "a"}}},
      {"mark only", "\xEF\xBB\xBF", {}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
  // which one failed.
  for (const Case& c : cases)
    EXPECT_EQ(ParseTagCsv(c.bytes), c.rows) << c.name;
}

class TagFileTest : public test::WorkListTest {
 protected:
  // cache code -> "category=value" lines of the database, sorted.
  std::set<std::string> tagsOf(const std::string& code) {
    // Setting the code is enough to read tags; no cache is loaded, so this also works for a code
    // such as GC77 that has no stored cache.
    TGeo g;
    g.SetID(code);
    const auto& t = g.Tags();
    return {t.begin(), t.end()};
  }
  // Finds the key that the export needs from the category's name, comparing case exactly; -1 means
  // there is no such category.
  int64_t categoryKey(const std::string& name) {
    std::vector<TKeyedText> cats;
    GetTagCategories(cats);
    for (const auto& [text, key] : cats)
      if (text == name)
        return key;
    return -1;
  }
};

TEST_F(TagFileTest, ExportOrdersByCodeThenValueWithoutCaseAndImportsUnderAnotherCategory) {
  storeCache("GC2", "two", "Traditional Cache", 45000);
  storeCache("GC10", "ten", "Traditional Cache", 45000);
  TGeo g;
  g.SetID("GC2");
  // Added out of order so that the export has to sort. Byte order would give A, C, b; ignoring
  // case gives A, b, C.
  for (const char* v : {"b", "C", "A", "q\"uote"})
    g.TagAdd("colour", v);
  g.SetID("GC10");
  g.TagAdd("colour", "z");
  g.TagAdd("other", "not exported");
  const fs::path file = env_.path("colour.csv");
  ExportTagCategory(db(), categoryKey("colour"), file.string());
  // Codes sort as text, so GC10 comes before GC2 because '1' is below '2'. The tag in "other" is
  // left out.
  EXPECT_EQ(ReadBytes(file),
            "\xEF\xBB\xBFGC10;\"z\"\r\nGC2;\"A\"\r\nGC2;\"b\"\r\nGC2;\"C\"\r\nGC2;\"q\"\"uote\"\r\n");

  // The file holds no category name, so the caller supplies it. The count is of tags, not caches:
  // four for GC2 and one for GC10.
  EXPECT_EQ(ImportTagCategory("copy", file.string()), 5);
  // The set sorts by bytes, which puts C before b here; it says nothing about the order in the
  // file.
  EXPECT_EQ(tagsOf("GC2"), (std::set<std::string>{"colour=A", "colour=C", "colour=b", "colour=q\"uote",
                                                  "copy=A", "copy=C", "copy=b", "copy=q\"uote"}));
  EXPECT_EQ(tagsOf("GC10"), (std::set<std::string>{"colour=z", "copy=z", "other=not exported"}));
  EXPECT_FALSE(db().InTransaction());
}

TEST_F(TagFileTest, ImportSkipsInvalidCodesAndTagsCodesTheDatabaseLacks) {
  const fs::path file = env_.path("in.csv");
  // The two middle rows are well-formed CSV and are refused for their codes alone; the last has no
  // semicolon. That leaves one row to import.
  WriteBytes(file, "\xEF\xBB\xBFGC77;\"x\"\r\nG/;\"bad\"\r\n../etc;\"bad\"\r\nno separator\r\n");
  EXPECT_EQ(ImportTagCategory("imp", file.string()), 1);
  EXPECT_EQ(tagsOf("GC77"), (std::set<std::string>{"imp=x"}));
  // Counts the whole table, so a refused row cannot have left a tag under some other code.
  EXPECT_EQ(db().GetTableValue("SELECT count(*) FROM geotag"), 1);
  EXPECT_THROW(ImportTagCategory("imp", env_.path("missing.csv").string()), fs::filesystem_error);
}

TEST_F(TagFileTest, ExportToAnUnwritablePlaceThrowsAndLeavesNoFile) {
  storeCache("GC2", "two", "Traditional Cache", 45000);
  TGeo g;
  g.SetID("GC2");
  g.TagAdd("c", "v");
  // The parent folder is never created, so the file cannot be opened for writing.
  const fs::path file = env_.path("no-such-folder") / "x.csv";
  EXPECT_THROW(ExportTagCategory(db(), categoryKey("c"), file.string()), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(TagFileTest, MultiChangesReachTheSelectedCachesOnly) {
  storeCache("GC1", "one", "Traditional Cache", 45000);
  storeCache("GC2", "two", "Traditional Cache", 45000);
  storeCache("GC3", "three", "Traditional Cache", 45000);
  storeWpt("GC3", "PK", "Parking Area");
  for (const char* code : {"GC1", "GC2", "GC3"}) {
    TGeo g;
    g.LoadByGC(code);
    list.AddCache(g);
  }
  // Stops the test here if the waypoint has no line, since that node is passed to SetSelected
  // below.
  ASSERT_NE(list.FirstChild(list.FindGeoID("GC3")), nullptr);
  list.SetSelected(list.FindGeoID("GC1"), true);
  // Only the waypoint line of GC3: its parent cache takes the tag on adding, nothing on removing.
  list.SetSelected(list.FirstChild(list.FindGeoID("GC3")), true);

  TagsMultiAdd(list, "trip", "spring");
  TagsMultiAdd(list, "trip", "autumn");
  EXPECT_EQ(tagsOf("GC1"), (std::set<std::string>{"trip=autumn", "trip=spring"}));
  EXPECT_EQ(tagsOf("GC2"), std::set<std::string>{});
  EXPECT_EQ(tagsOf("GC3"), (std::set<std::string>{"trip=autumn", "trip=spring"}));

  // With false only the named value goes, so GC1 keeps autumn.
  TagsMultiDel(list, "trip", "spring", false);
  EXPECT_EQ(tagsOf("GC1"), (std::set<std::string>{"trip=autumn"}));
  EXPECT_EQ(tagsOf("GC3"), (std::set<std::string>{"trip=autumn", "trip=spring"}));
  // Now the cache line of GC3 is selected too, so removal reaches it. An empty value with true
  // clears the whole category, both spring and autumn.
  list.SetSelected(list.FindGeoID("GC3"), true);
  TagsMultiDel(list, "trip", "", true);
  EXPECT_EQ(tagsOf("GC1"), std::set<std::string>{});
  EXPECT_EQ(tagsOf("GC3"), std::set<std::string>{});
  EXPECT_FALSE(db().InTransaction());
}

TEST_F(TagFileTest, DroppedFilesAreCopiedIntoThePlainAttachmentFolderAndReplacedOnlyWhenConfirmed) {
  const fs::path a = env_.path("a.txt"), b = env_.path("b.txt");
  WriteBytes(a, "new a");
  WriteBytes(b, "new b");
  const fs::path dir = GetAttachDir("GC12AB");
  // Made by hand so that b.txt can already be there and force the question.
  fs::create_directories(dir);
  WriteBytes(dir / "b.txt", "old b");
  std::vector<std::string> asked;
  auto refuse = [&](const std::string& t) {
    asked.push_back(t);
    return false;
  };
  // Counts the files copied: a.txt meets no existing file and goes in unasked, b.txt is refused.
  EXPECT_EQ(CopyDroppedFiles("GC12AB", {a.string(), b.string()}, refuse), 1);
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "new a");
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "old b");
  // The question names the file about to be replaced, not the dropped one.
  EXPECT_EQ(asked, std::vector<std::string>{(dir / "b.txt").string()});
  EXPECT_TRUE(fs::exists(a));  // copied, never moved
  EXPECT_EQ(CopyDroppedFiles("GC12AB", {b.string()}, [](const std::string&) { return true; }), 1);
  EXPECT_EQ(ReadBytes(dir / "b.txt"), "new b");

  // A code that is no plain file name names no folder: nothing is written anywhere.
  for (const char* bad : {"../../x", "GC/1", "", "a\\b"}) {
    EXPECT_EQ(DropAttachDir(bad), "") << bad;
    EXPECT_THROW(CopyDroppedFiles(bad, {a.string()}, refuse), std::exception) << bad;
  }
}

}  // namespace
}  // namespace hx
