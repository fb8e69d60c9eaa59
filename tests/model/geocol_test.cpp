/*
 * Checks how a column set passes between memory, its .hcl file and the older settings section, and
 * how a column gets, runs and gives up its script. The tests write files into the temporary data
 * folder, load them through TColList or TColRec, and compare what arrives. Script behaviour is
 * observed through the host double's log and its visual function. A script file must be written
 * before a column names it, because naming it compiles it, and a script that cannot be used shows
 * as an empty ScriptName rather than as an error.
 */
#include "model/geocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/util/inifile.h"
#include "tests/model/geocol_fixture.h"
#include "tests/support/fulldisk.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

using test::ColumnEnv;
using test::FakeScriptHost;
using test::ReadFileBytes;

class ColumnSetTest : public ::testing::Test {
 protected:
  // Columns made in a test body are destroyed before these members, so their scripts never outlive
  // the log and the function in host_ that they refer to.
  ColumnEnv env_;
  FakeScriptHost host_;

  std::string hcl(const std::string& name) const { return (env_.dataDir() / (name + ".hcl")).string(); }
  // The default text is not real script code; the double accepts whatever does not hold its error
  // phrase.
  void script(const std::string& relative, const std::string& text = "function PluginVisual") {
    env_.write("script/" + relative, text);
  }
  static std::unique_ptr<TColRec> column(TColId id, const std::string& caption, int width = 50) {
    auto c = std::make_unique<TColRec>();
    c->setId(id);
    c->setCaption(caption);
    c->setWidth(width);
    return c;
  }
};

// A failed count assertion leaves only this helper, and the calling test goes on after it.
void ExpectDefaultColumns(const TColList& set) {
  struct Want {
    TColId id;
    const char* caption;
    int width;
    int align;
  };
  const Want want[] = {{ci_id, "ID", 90, 0},         {ci_info, "Info", 50, 0},
                       {ci_status, "Status", 40, 0}, {ci_distance, "Distance", 65, 1},
                       {ci_found, "Found", 110, 1},  {ci_name, "Name", 270, 0},
                       {ci_author, "Author", 60, 0}, {ci_created, "Created", 60, 0}};
  ASSERT_EQ(set.Count(), 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(set.Items(i)->id(), want[i].id);
    EXPECT_EQ(set.Items(i)->caption(), want[i].caption);
    EXPECT_EQ(set.Items(i)->width(), want[i].width);
    EXPECT_EQ(set.Items(i)->align(), want[i].align);
    EXPECT_FALSE(set.Items(i)->numsort());
    EXPECT_EQ(set.Items(i)->ScriptName(), "");
  }
  // -1 stands for no sort column, since 0 is already the first column.
  EXPECT_EQ(set.Column(), -1);
  EXPECT_EQ(set.Direction(), sd_ascending);
  EXPECT_FALSE(set.SortDirMode());
}

TEST_F(ColumnSetTest, SaveAndLoadRoundTripKeepsEveryField) {
  // Needed before SetScriptName below: without the file the name would be refused and there would
  // be nothing to round-trip.
  script("vis/stars.hxv.pas");
  TColList set;
  set.Add(column(ci_id, "Code", 80));
  auto tag = column(ci_cat, "Stars", 33);
  tag->setCategory("Rating");
  tag->setAlign(ca_center);
  tag->setNumsort(true);
  tag->SetScriptName("vis/stars.hxv.pas");
  set.Add(std::move(tag));
  set.Add(column(ci_distance, "Dist"));
  set.SetColumn(2);
  set.SetDirection(sd_descending);
  set.SetSortDirMode(true);

  ASSERT_TRUE(set.SaveToFile(hcl("mine")));
  EXPECT_EQ(set.Filename(), "");  // saving names no file
  TMemIniFile ini(hcl("mine"));
  EXPECT_EQ(ini.ReadString("sort", "mode", ""), "1");
  EXPECT_EQ(ini.ReadString("column_1", "numsort", ""), "1");
  // The tag column is written as -1, though a file may also give it as 255; both have the same low
  // byte and load as ci_cat.
  EXPECT_EQ(ini.ReadString("column_1", "id", ""), "-1");
  // No temporary file may stay beside the set after a successful save.
  EXPECT_FALSE(fs::exists(hcl("mine") + ".tmp"));

  TColList back;
  back.LoadFromFile(hcl("mine"));
  EXPECT_EQ(back.Filename(), hcl("mine"));
  EXPECT_EQ(back.FriendlyName(), "mine");
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Column(), 2);
  EXPECT_EQ(back.Direction(), sd_descending);
  EXPECT_TRUE(back.SortDirMode());
  const TColRec& t = *back.Items(1);
  EXPECT_EQ(t.id(), ci_cat);
  EXPECT_EQ(t.caption(), "Stars");
  EXPECT_EQ(t.category(), "Rating");
  EXPECT_EQ(t.width(), 33);
  EXPECT_EQ(t.align(), ca_center);
  EXPECT_TRUE(t.numsort());
  EXPECT_EQ(t.ScriptName(), "vis/stars.hxv.pas");
  // The file holds only the script's name, so a script here proves that loading compiled it again.
  EXPECT_NE(t.script(), nullptr);
  EXPECT_EQ(back.Items(0)->caption(), "Code");
  EXPECT_EQ(back.Items(2)->id(), ci_distance);
  EXPECT_EQ(back.Items(2)->ScriptName(), "");
}

// A set written by hand under the names users' files carry: every key arrives, and a save writes each back
// under its name.
TEST_F(ColumnSetTest, EveryKeyKeepsItsSectionAndName) {
  script("v.hxv.pas");
  const char* const text =
      "[sort]\ncolumn=1\ndirection=1\nmode=1\n"
      "[column_0]\nid=6\ncaption=Title\ncategory=\nwidth=50\nalign=0\nnumsort=0\nscript=\n"
      "[column_1]\nid=-1\ncaption=Stars\ncategory=Rating\nwidth=33\nalign=2\nnumsort=1\nscript=v.hxv.pas\n";
  env_.write("hand.hcl", text);
  TColList set;
  set.LoadFromFile(hcl("hand"));
  ASSERT_EQ(set.Count(), 2);
  EXPECT_EQ(set.Column(), 1);
  EXPECT_EQ(set.Direction(), sd_descending);
  EXPECT_TRUE(set.SortDirMode());
  const TColRec& c = *set.Items(1);
  EXPECT_EQ(c.id(), ci_cat);
  EXPECT_EQ(c.caption(), "Stars");
  EXPECT_EQ(c.category(), "Rating");
  EXPECT_EQ(c.width(), 33);
  EXPECT_EQ(c.align(), ca_center);
  EXPECT_TRUE(c.numsort());
  EXPECT_EQ(c.ScriptName(), "v.hxv.pas");

  ASSERT_TRUE(set.SaveToFile(hcl("again")));
  TMemIniFile expected(hcl("hand")), saved(hcl("again"));
  // With case ignored, a key saved in other letters would still be found; this way it reads as
  // "<missing>" and fails.
  saved.SetCaseSensitive(true);
  std::vector<std::string> sections;
  expected.ReadSections(sections);
  for (const std::string& s : sections) {
    std::vector<std::string> keys, savedKeys;
    expected.ReadSection(s, keys);
    saved.ReadSection(s, savedKeys);
    // Compares vectors, so the order of the keys within a section counts as well as their names.
    EXPECT_EQ(savedKeys, keys) << s;
    for (const std::string& k : keys)
      EXPECT_EQ(saved.ReadString(s, k, "<missing>"), expected.ReadString(s, k, "")) << "[" << s << "] " << k;
  }
}

TEST_F(ColumnSetTest, LoadStopsAtTheFirstMissingSection) {
  // Section column_2 is absent, so reading ends after two columns and column_3 is never reached,
  // although it is in the file.
  env_.write("gap.hcl",
             "[sort]\ncolumn=1\n[column_0]\nid=6\n[column_1]\nid=1\ncaption=Code\n[column_3]\nid=4\n");
  TColList set;
  set.LoadFromFile(hcl("gap"));
  ASSERT_EQ(set.Count(), 2);
  EXPECT_EQ(set.Items(0)->id(), ci_name);
  EXPECT_EQ(set.Items(0)->width(), 50);  // missing keys take their defaults
  EXPECT_EQ(set.Items(1)->caption(), "Code");
  EXPECT_EQ(set.Column(), 1);
}

TEST_F(ColumnSetTest, IdsKeepTheirLowByteAndSortColumnsOutsideTheSetReadAsNone) {
  struct Case {
    const char* id;
    TColId wantId;
    const char* column;
    int wantColumn;
  };
  const Case cases[] = {
      {"255", ci_cat, "0", 0},  {"260", ci_distance, "1", 1}, {"-1", ci_cat, "2", -1},
      {"x", ci_none, "-5", -1}, {"19", ci_custom, "-1", -1},  {"6", ci_name, "junk", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The second column makes the set two long: sort columns 0 and 1 are valid, and 2 is the first
    // value past the end. For the ids, 260 is 256 + 4 and so keeps 4, which is ci_distance.
    env_.write("ids.hcl", std::string("[sort]\ncolumn=") + c.column + "\n[column_0]\nid=" + c.id +
                              "\n[column_1]\nid=1\n");
    TColList set;
    set.LoadFromFile(hcl("ids"));
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.Items(0)->id(), c.wantId);
    EXPECT_EQ(set.Column(), c.wantColumn);
  }
}

TEST_F(ColumnSetTest, EmptyOrMissingFileGivesTheDefaultsUnderItsName) {
  env_.write("empty.hcl", "");
  TColList set;
  set.LoadFromFile(hcl("empty"));
  ExpectDefaultColumns(set);
  EXPECT_EQ(set.FriendlyName(), "empty");
  EXPECT_EQ(set.Filename(), hcl("empty"));

  TColList missing;
  // An empty name stands for the set called Default, whose file does not exist here; the path is
  // still kept as the set's file name.
  missing.LoadByName("");
  ExpectDefaultColumns(missing);
  EXPECT_EQ(missing.Filename(), hcl("Default"));
  EXPECT_EQ(missing.FriendlyName(), "Default");
}

TEST_F(ColumnSetTest, DefaultsComeFromTheOlderSettingsSectionWhenPresent) {
  script("old.hxv.pas");
  env_.write(
      "harlix.ini",
      "[columns]\ncount=2\ncol0caption=Code\ncol0id=1\ncol0width=77\n"
      "col1caption=Tag\ncol1id=255\ncol1cat=Rating\ncol1align=2\ncol1numsort=1\ncol1script=old.hxv.pas\n");
  TColList set;
  set.LoadDefault();
  ASSERT_EQ(set.Count(), 2);
  EXPECT_EQ(set.Items(0)->caption(), "Code");
  EXPECT_EQ(set.Items(0)->width(), 77);
  EXPECT_EQ(set.Items(1)->id(), ci_cat);
  EXPECT_EQ(set.Items(1)->category(), "Rating");
  EXPECT_EQ(set.Items(1)->align(), ca_center);
  EXPECT_TRUE(set.Items(1)->numsort());
  EXPECT_EQ(set.Items(1)->ScriptName(), "old.hxv.pas");
  // The older section names no sort column, so none is set.
  EXPECT_EQ(set.Column(), -1);

  // A count of 0 is an answer in itself: the set becomes empty and does not fall back to the eight
  // built-in columns. Loading again also replaces the two columns from before.
  env_.write("harlix.ini", "[columns]\ncount=0\n");
  set.LoadDefault();
  EXPECT_EQ(set.Count(), 0);

  // A damaged count makes no more columns than the section has keys, not two billion.
  env_.write("harlix.ini", "[columns]\ncount=2000000000\ncol0caption=Code\ncol0id=1\n");
  set.LoadDefault();
  ASSERT_GE(set.Count(), 1);
  // The section has three keys, count, col0caption and col0id, which gives the upper bound; the
  // one column really described must survive.
  EXPECT_LE(set.Count(), 3);
  EXPECT_EQ(set.Items(0)->caption(), "Code");
}

TEST_F(ColumnSetTest, ScriptNameCompilesOnlyFilesInsideTheScriptFolder) {
  script("vis/ok.hxv.pas");
  script("bad.hxv.pas", "syntax error");
  env_.write("secret.hxv.pas", "outside");
  // The link lies inside the script folder by name but leads out of it, so the path has to be
  // resolved before it is judged.
  fs::create_symlink(env_.dataDir() / "secret.hxv.pas", env_.scriptDir() / "link.hxv.pas");
  struct Case {
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {"script\\vis\\ok.hxv.pas", "vis\\ok.hxv.pas"},
      {"vis/ok.hxv.pas", "vis/ok.hxv.pas"},
      {"SCRIPT\\vis\\ok.hxv.pas", ""},  // only the exact prefix is dropped
      {"missing.hxv.pas", ""},
      {"bad.hxv.pas", ""},
      {"../secret.hxv.pas", ""},
      {"script\\..\\secret.hxv.pas", ""},
      {(env_.dataDir() / "secret.hxv.pas").string(), ""},
      {"link.hxv.pas", ""},
      {"vis", ""},
  };
  // Backslashes work as separators, yet the accepted name keeps them as given. Each refused value,
  // whether missing, not compiling, outside the folder or a folder itself, leaves the name empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TColRec col;
    col.SetScriptName(c.value);
    EXPECT_EQ(col.ScriptName(), c.want);
  }
  // Nothing outside the script folder ever reached the compiler.
  const std::string inside = "Compile(" + (fs::canonical(env_.scriptDir()) / "").string();
  // The expected prefix ends in a separator, so a neighbouring folder whose name merely begins
  // with "script" would not pass as inside.
  for (const auto& line : host_.log) {
    if (line.rfind("Compile(", 0) == 0) {
      EXPECT_EQ(line.rfind(inside, 0), 0u) << line;
    }
  }

  TColRec col;
  col.SetScriptName("vis/ok.hxv.pas");
  col.SetScriptName("");
  EXPECT_EQ(col.ScriptName(), "");
  // Giving up the name must also clean up the script that was held, and that is the last thing the
  // log shows.
  EXPECT_EQ(host_.log.back(), "Cleanup");
}

TEST_F(ColumnSetTest, IdStringTitles) {
  struct Case {
    TColId id;
    const char* caption;
    const char* category;
    const char* want;
  };
  const Case cases[] = {
      {ci_custom, "Custom", "", "Custom"},       {ci_custom, "", "", "Custom"},
      {ci_custom, "Mine", "", "Custom: Mine"},   {ci_cat, "", "Rating", "Tag: Rating"},
      {ci_lastfound, "x", "", "Last found"},     {ci_none, "", "", "None"},
      {static_cast<TColId>(99), "", "", "None"}, {static_cast<TColId>(-5), "", "", "None"},
  };
  // A custom column adds its caption unless that is empty or "Custom" itself; a tag column shows
  // its category; ci_lastfound ignores the caption; values outside the known ids read as "None".
  for (const Case& c : cases) {
    TColRec col;
    col.setId(c.id);
    col.setCaption(c.caption);
    col.setCategory(c.category);
    EXPECT_EQ(col.IdString(), c.want) << int(c.id);
  }
}

TEST_F(ColumnSetTest, TranslateValueRunsTheColumnScript) {
  script("v.hxv.pas");
  TColRec col;
  std::string text, icon;
  // Starts at a value other than -1, so the check below proves that the call resets it even
  // without a script.
  int bg = 7;
  col.TranslateValue("GC1", "", text, bg, icon, "raw");
  EXPECT_EQ(text, "raw");
  EXPECT_EQ(bg, -1);
  EXPECT_EQ(icon, "");
  EXPECT_EQ(host_.created, 0);  // a column without a script needs no script host

  col.setCategory("Rating");
  col.SetScriptName("v.hxv.pas");
  test::FakeGeoScript* seen = nullptr;
  // The script already exists at this point but refers to host_.visual, so the function set now is
  // the one it calls.
  host_.visual = [&](test::FakeGeoScript& s, const std::string& value) {
    seen = &s;
    EXPECT_EQ(s.strings["Harlix_VisKind"], "list");
    EXPECT_EQ(s.strings["Harlix_VisCategory"], "Rating");
    EXPECT_EQ(s.strings["Harlix_VisID"], "GC1");
    EXPECT_EQ(s.strings["Harlix_VisID2"], "PK");
    EXPECT_EQ(s.ints["Harlix_VisBGColor"], -1);
    EXPECT_EQ(s.column, &col);
    // The length is given because the data ends in a NUL, which must reach the icon text uncut.
    s.strings["Harlix_VisData"] = std::string("\x89PNG\0", 5);
    s.ints["Harlix_VisBGColor"] = 0x00FF00;
    return "<" + value + ">";
  };
  col.TranslateValue("GC1", "PK", text, bg, icon, "3");
  // Shows that the function ran; otherwise the expectations inside it would have been skipped
  // unnoticed.
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(text, "<3>");
  EXPECT_EQ(bg, 0x00FF00);
  EXPECT_EQ(icon, std::string("\x89PNG\0", 5));
  EXPECT_EQ(host_.count("SetPointerToData(Harlix_VisColumn,TColRec)"), 1);
}

TEST_F(ColumnSetTest, TheRunningScriptCannotChangeItsOwnColumnsScript) {
  script("v.hxv.pas");
  TColRec col;
  col.SetScriptName("v.hxv.pas");
  std::string refused;
  host_.visual = [&](test::FakeGeoScript&, const std::string& value) {
    // Caught inside the script function, so the run ends normally and TranslateValue still
    // returns.
    try {
      col.SetScriptName("");  // would free the machine that runs this
    } catch (const std::logic_error& e) {
      refused = e.what();
    }
    return value;
  };
  std::string text, icon;
  int bg = 0;
  col.TranslateValue("GC1", "", text, bg, icon, "v");
  EXPECT_EQ(refused, "The column's script cannot be changed while it runs");
  EXPECT_EQ(col.ScriptName(), "v.hxv.pas");
  host_.visual = nullptr;
  col.SetScriptName("");  // after the run it may
  EXPECT_EQ(col.ScriptName(), "");
}

TEST_F(ColumnSetTest, FailedSaveLeavesTheFormerFile) {
  TColList set;
  set.LoadDefault();
  ASSERT_TRUE(set.SaveToFile(hcl("keep")));
  const std::string before = ReadFileBytes(hcl("keep"));
  // Makes the set differ from the file, so a save that got through in part or in full would show
  // in the byte comparison.
  set.Delete(0);
  {
    test::ScopedFullDisk full;
    EXPECT_FALSE(set.SaveToFile(hcl("keep")));
  }
  EXPECT_EQ(ReadFileBytes(hcl("keep")), before);
  // An empty file name is reported as a failed save, not by an exception.
  EXPECT_FALSE(set.SaveToFile(""));
}

TEST_F(ColumnSetTest, AssignListCopiesAndCompilesScriptsAnew) {
  script("v.hxv.pas");
  env_.write("src.hcl", "[sort]\ncolumn=0\ndirection=1\nmode=1\n[column_0]\nid=6\nscript=v.hxv.pas\n");
  TColList src;
  src.LoadFromFile(hcl("src"));
  // Taken after the source was loaded, so that the one compile added later belongs to AssignList
  // alone.
  const int compiles = host_.count("Compile(");
  TColList copy;
  copy.AssignList(src);
  EXPECT_EQ(copy.Filename(), src.Filename());
  EXPECT_EQ(copy.FriendlyName(), "src");
  EXPECT_EQ(copy.Column(), 0);
  EXPECT_EQ(copy.Direction(), sd_descending);
  EXPECT_TRUE(copy.SortDirMode());
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_NE(copy.Items(0), src.Items(0));
  EXPECT_EQ(copy.Items(0)->ScriptName(), "v.hxv.pas");
  // Each column owns a script of its own; a shared one would tie the copy's life to the source.
  EXPECT_NE(copy.Items(0)->script(), src.Items(0)->script());
  EXPECT_EQ(host_.count("Compile("), compiles + 1);
}

TEST_F(ColumnSetTest, NamesThatAreNoPlainFileNameGiveDefaultsWithoutAFile) {
  env_.write("outside.hcl", "[column_0]\nid=6\n");
  TColList set;
  set.LoadByName("../outside");
  ExpectDefaultColumns(set);
  // Unlike a plain name whose file is missing, a refused name leaves no path behind that a later
  // save could write to.
  EXPECT_EQ(set.Filename(), "");
  EXPECT_EQ(TColList::ColSetPath("a/b"), "");
  EXPECT_EQ(TColList::ColSetPath("Mine"), hcl("Mine"));
}

TEST_F(ColumnSetTest, GetColListNamesTheSets) {
  // The old entry must vanish: the list is replaced, not added to.
  std::vector<std::string> names{"stale"};
  TColList::GetColList(names);
  EXPECT_EQ(names, std::vector<std::string>{"Default"});

  env_.write("b.hcl", "");
  env_.write("A.HCL", "");
  env_.write("notes.txt", "");
  // Makes a folder whose name ends in .hcl, which must not be listed as a set.
  env_.write("dir.hcl/x", "");
  TColList::GetColList(names);
  // Default has no file yet and is put first; the others follow without their extension.
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "A", "b"}));

  env_.write("Default.hcl", "");
  env_.write("zed.hcl", "");
  TColList::GetColList(names);
  // Once it has a file, Default is sorted among the rest with letter case ignored; by plain byte
  // order it would come before "b".
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "Default", "zed"}));
}

// A set listed from a file with an upper-case extension is the one that loads, saves and is named by it.
TEST_F(ColumnSetTest, ASetListedFromAnUpperCaseExtensionLoadsByItsListedName) {
  env_.write("Mine.HCL", "[column_0]\nid=6\ncaption=Title\n");
  std::vector<std::string> names;
  TColList::GetColList(names);
  ASSERT_EQ(names, (std::vector<std::string>{"Default", "Mine"}));
  const std::string onDisk = (env_.dataDir() / "Mine.HCL").string();
  // The path keeps the extension as it is on disk, so a save to it would not start a second file
  // beside the first.
  EXPECT_EQ(TColList::ColSetPath("Mine"), onDisk);
  TColList set;
  set.LoadByName("Mine");
  ASSERT_EQ(set.Count(), 1);
  EXPECT_EQ(set.Items(0)->caption(), "Title");
  EXPECT_EQ(set.Filename(), onDisk);
  // The exact name wins over another case of it.
  env_.write("Mine.hcl", "");
  // Both files now exist, and the one with the lower-case extension is chosen although the other
  // was found before.
  EXPECT_EQ(TColList::ColSetPath("Mine"), hcl("Mine"));
}

}  // namespace
}  // namespace hx
