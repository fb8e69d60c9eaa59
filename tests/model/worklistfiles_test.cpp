// Working-list files: saving, loading, adding and subtracting by list files and code lists.

#include <gtest/gtest.h>

#include <filesystem>

#include "model/listfiles.h"
#include "tests/model/worklist_fixture.h"
#include "tests/support/fulldisk.h"

namespace hx::test {
namespace {

// Exercises list files end to end: the fixture fills a small database, and each test builds a
// working list, saves it with IntSaveSet or applies codes with AddLoadList, SubLoadList and their
// string-list forms, then compares the outcome. Most checks read shape(), which prints root lines
// in order with their waypoints in parentheses, "~" before a dummy line and "?" before a ghost.
// The list starts empty in every test, so a test that needs lines must fill it first, after
// setting the GUI filter.
class WorkListFilesTest : public WorkListTest {
 protected:
  WorkListFilesTest() {
    // Falling hidden dates make a fill list GC1, GC2, GC3. The waypoints are stored PK first but
    // listed as (FN,PK), since they are ordered by prefix.
    storeCache("GC1", "One", "Traditional Cache", 45003);
    storeWpt("GC1", "PK", "Parking Area");
    storeWpt("GC1", "FN", "Final Location");
    storeCache("GC2", "Two", "Multi-cache", 45002);
    storeCache("GC3", "Three", "Traditional Cache", 45001);
  }
  std::string file(const std::string& name) { return env_.path("lists/" + name).string(); }
};

TEST_F(WorkListFilesTest, SaveWritesOneCodeForEachRootLineAndKeepsABackup) {
  const std::string f = env_.root().string() + "/new/folder/work.hxt";
  // Neither folder exists yet, so the save has to create both. An empty list still writes an empty
  // file, which becomes the first backup below.
  IntSaveSet(list, f);
  EXPECT_EQ(ReadFileBytes(f), "");

  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  list.AddorFocusID("GCGHOST");
  TWpt wpt;
  wpt.LoadByID("PK1");
  // Removing GC1 and then adding only its parking puts a dummy GC1 at the end, hence its last
  // place in the file. The waypoint itself is not written.
  list.DelID("GC1");
  list.AddorFocusJustWpt(wpt);  // a dummy line is a root line too
  IntSaveSet(list, f);
  EXPECT_EQ(ReadFileBytes(f), "GC2\r\nGC3\r\nGCGHOST\r\nGC1\r\n");
  EXPECT_EQ(ReadFileBytes(f + ".bak"), "");

  list.DelID("GC2");
  IntSaveSet(list, f);
  EXPECT_EQ(ReadFileBytes(f), "GC3\r\nGCGHOST\r\nGC1\r\n");
  // One backup generation is kept: this save replaces the empty backup with the previous list.
  EXPECT_EQ(ReadFileBytes(f + ".bak"), "GC2\r\nGC3\r\nGCGHOST\r\nGC1\r\n");
}

TEST_F(WorkListFilesTest, SavedListLoadsBackTheSameLines) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  IntSaveSet(list, file("a.hxt"));
  list.DeleteListExecute();
  AddLoadList(list, file("a.hxt"));
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2 GC3");
  EXPECT_EQ(list.FocusedNode(), list.memNodeById("GC3"));
  EXPECT_EQ(busy.named("BusyCaption").back(), "BusyCaption(Loading list... a)");
  EXPECT_EQ(busy.refCnt, 0);
}

// The UTF-16 samples hold zero bytes, so their lengths are given explicitly: a 2-byte mark plus 8
// units makes 18, plus 7 units makes 16. Their literals are split before digits because "\02"
// would be read as one octal escape.
TEST_F(WorkListFilesTest, EveryEncodingAndLineEndReadsTheSame) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ansi crlf", "GC2\r\nGC1\r\n"},
      {"utf-8 bom, lf", "\xEF\xBB\xBFGC2\nGC1"},
      {"cr only, blank lines", "\rGC2\r\r\nGC1\r"},
      {"utf-16le bom", std::string("\xFF\xFEG\0C\0"
                                   "2\0\r\0\n\0G\0C\0"
                                   "1\0",
                                   18)},
      {"utf-16be bom", std::string("\xFE\xFF\0G\0C\0"
                                   "2\0\n\0G\0C\0"
                                   "1",
                                   16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = SplitListText(c.bytes);
    std::erase(lines, "");
    EXPECT_EQ(lines, (std::vector<std::string>{"GC2", "GC1"}));
    list.DeleteListExecute();
    AddLoadList(list, env_.writeFile("enc.hxt", c.bytes).string());
    EXPECT_EQ(shape(), "GC2 GC1(FN,PK)");
  }
}

TEST_F(WorkListFilesTest, AddingSkipsInvalidLinesMergesDuplicatesAndMakesGhosts) {
  // GCUNKNOWN has the form of a code but no record, so it becomes a ghost, while malformed entries
  // leave no line.
  AddLoadListStrings(list, {"GC2", "", "not a code", "x", "GC2", "GCUNKNOWN", "GC3"});
  EXPECT_EQ(shape(), "GC2 ?GCUNKNOWN GC3");
  EXPECT_EQ(list.FocusedNode(), list.memNodeById("GC3"));
}

TEST_F(WorkListFilesTest, AddingWithFilteredSearchAddsOnlyPassingCaches) {
  list.SetGUIfilter(traditionalAndFinals(0));
  list.FindFilter = true;
  // GC2 is a Multi-cache and fails the filter. GC1 passes but loses its parking, as handling 0
  // lists just the waypoints that pass.
  AddLoadListStrings(list, {"GC1", "GC2", "GC3"});
  EXPECT_EQ(shape(), "GC1(FN) GC3");
}

TEST_F(WorkListFilesTest, SubtractingTakesCodesAndSmallNumbersAsKeys) {
  // Hidden dates 100 and 50 place these two after the fixture's caches.
  db().ExecSQL(
      "INSERT INTO geocache (key, id, name, x, y, dthidden) VALUES (42, 'GCKEY', 'k', '1', '1', 100)");
  db().ExecSQL(
      "INSERT INTO geocache (key, id, name, x, y, dthidden) VALUES (123, 'GCK123', 'k', '1', '1', 50)");
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  ASSERT_EQ(shape(), "GC1(FN,PK) GC2 GC3 GCKEY GCK123");

  SubLoadListStrings(list, {"42", "123", "GC2", "gc3", "junk line", "0"});
  EXPECT_EQ(shape(), "GC1(FN,PK) GC3 GCK123");  // "123" is a code, not key 123; "gc3" is not GC3
  // Three cache lines and GC1's two waypoints remain in the index.
  EXPECT_EQ(list.memHashCount(), 5u);

  env_.writeFile("minus.hxt", "GCK123\r\nGC1\r\n");
  SubLoadList(list, env_.path("minus.hxt").string());
  EXPECT_EQ(shape(), "GC3");
}

TEST_F(WorkListFilesTest, AMissingFileDoesNothing) {
  AddLoadList(list, file("none.hxt"));
  SubLoadList(list, file("none.hxt"));
  EXPECT_EQ(shape(), "");
  // The busy display must not even start when there is nothing to read.
  EXPECT_FALSE(busy.called("StartBusy"));
  // Just the last extension is dropped.
  EXPECT_EQ(ListFileTitle("/x/y/list.hxt.bak"), "list.hxt");
}

TEST_F(WorkListFilesTest, AnUnwritableFileThrowsTheFileError) {
  const std::filesystem::path dir = env_.path("ro");
  std::filesystem::create_directories(dir / "work.hxt");  // a folder where the file should be
  EXPECT_THROW(IntSaveSet(list, (dir / "work.hxt").string()), std::filesystem::filesystem_error);
}

// A disk that fills up while a list file is saved leaves the old list whole under its name.
TEST_F(WorkListFilesTest, ASaveOntoAFullDiskKeepsTheOldListFile) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  const std::string f = file("work.hxt");
  IntSaveSet(list, f);
  const std::string old = ReadFileBytes(f);
  ASSERT_EQ(old, "GC1\r\nGC2\r\nGC3\r\n");
  list.AddorFocusID("GCGHOST");
  {
    // The old list is 15 bytes, so the limit is 19. With "GCGHOST" and its line end the new list
    // needs 24.
    ScopedFullDisk full(old.size() + 4);  // room for the backup, none for the longer list
    EXPECT_ANY_THROW(IntSaveSet(list, f));
  }
  EXPECT_EQ(ReadFileBytes(f), old);
}

TEST_F(WorkListFilesTest, TheImportFolderIsCreatedInTheDataFolder) {
  const std::string folder = ImportFolder();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::filesystem::path(folder).filename(), "import");
}

TEST_F(WorkListFilesTest, TheImportSeesTheListThroughItsInterface) {
  TWorkListImport view(list);
  // False adds the codes to the list, true takes them out.
  view.MarkCodes({"GC2", "GC1", "GCUNKNOWN"}, false);
  view.MarkCodes({"GC2"}, true);
  EXPECT_NE(list.memNodeById("GC1"), nullptr);
  EXPECT_EQ(list.memNodeById("GC2"), nullptr);
  view.ShowCodes({"GC3", "GCUNKNOWN"});
  // The unknown code comes last but does not take the focus from GC3. GetCacheNode lets the check
  // hold for a focused waypoint line too.
  EXPECT_EQ(list.GetCacheNode(list.FocusedNode()), list.memNodeById("GC3"))
      << "the last one added has the focus";
  view.Clear();
  EXPECT_EQ(list.RootCount(), 0);
  EXPECT_EQ(busy.refCnt, 0);
}

}  // namespace
}  // namespace hx::test
