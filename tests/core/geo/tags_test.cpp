#include "core/geo/tags.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/db/importhash.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

class TagTest : public GeoTest {
 protected:
  TagTest() { g.SetID("GC1"); }
  int64_t assignments(const std::string& where = "1") {
    return count("SELECT count(*) FROM geotag WHERE " + where);
  }
  std::vector<std::string> categoryNames() {
    std::vector<TKeyedText> cats;
    GetTagCategories(cats);
    std::vector<std::string> names;
    for (const auto& c : cats)
      names.push_back(c.first);
    return names;
  }
  TGeo g;
};

TEST_F(TagTest, AddKeepsOneAssignmentPerTag) {
  g.TagAdd("import", "file.gpx");
  double first = db().GetTableValue("SELECT count(*) FROM geotag");
  EXPECT_EQ(first, 1);
  double flag = std::stod(db().GetTableString("SELECT flag FROM geotag"));
  clock_.advanceSeconds(3600);
  takeStatements();
  g.TagAdd("import", "file.gpx");
  EXPECT_EQ(assignments(), 1);
  EXPECT_EQ(std::stod(db().GetTableString("SELECT flag FROM geotag")), flag);  // same assignment time
  // Both keys existed and the assignment too: no insert, no savepoint of its own left open.
  EXPECT_FALSE(db().InTransaction());
  g.TagAdd("import", "other.gpx");
  g.TagAdd("Import", "file.gpx");  // a category of another letter case is another category
  EXPECT_EQ(assignments(), 3);
  EXPECT_EQ(g.TagCategories(), "import");  // listed once without regard to case
  EXPECT_EQ(g.TagValues("import"), "file.gpx\r\nother.gpx");
  EXPECT_NEAR(g.TagCategoryLastUpdate("import"), flag + 1.0 / 24, 1e-6);
  EXPECT_EQ(g.TagCategoryLastUpdate("none"), -1);
}

TEST_F(TagTest, ReplaceLeavesOneAssignmentWithTheNewValue) {
  g.TagAdd("c", "a");
  g.TagAdd("c", "b");
  g.TagAdd("c", "d");
  g.TagAdd("keep", "x");
  g.TagReplace("c", "new");
  EXPECT_EQ(assignments("ptrkat=(SELECT key FROM geotagcategory WHERE value='c')"), 1);
  EXPECT_EQ(g.TagValues("c"), "new");
  EXPECT_EQ(g.TagValues("keep"), "x");
  g.TagReplace("fresh", "v");  // no tag of the category yet: added
  EXPECT_EQ(g.TagValues("fresh"), "v");
}

TEST_F(TagTest, ReplaceListMakesTheValuesEqualToTheList) {
  g.TagAdd("c", "Alpha");
  g.TagAdd("c", "beta");
  int64_t alphaKey = count("SELECT min(key) FROM geotag");
  g.TagReplaceList("c", {"ALPHA", "gamma", "gamma"});
  // Alpha stays as it was (case-blind match), beta goes, gamma arrives once.
  EXPECT_EQ(g.TagValues("c"), "Alpha\r\ngamma");
  EXPECT_EQ(assignments(), 2);
  EXPECT_EQ(count("SELECT min(key) FROM geotag"), alphaKey);
  g.TagReplaceList("c", {});
  EXPECT_EQ(assignments(), 0);
  EXPECT_EQ(g.TagValues("c"), "");
}

TEST_F(TagTest, DelAndClearRemoveOnlyTheirTags) {
  TGeo other;
  other.SetID("GC2");
  other.TagAdd("c", "a");
  g.TagAdd("c", "a");
  g.TagAdd("c", "b");
  g.TagAdd("d", "a");
  g.TagDel("c", "a");
  EXPECT_EQ(g.TagValues("c"), "b");
  g.TagClear("c");
  EXPECT_FALSE(g.TagHaveCategory("c"));
  EXPECT_TRUE(g.TagHaveCategory("d"));
  EXPECT_EQ(other.TagValues("c"), "a");
  g.RemoveTags();
  EXPECT_EQ(g.TagCategories(), "");
  EXPECT_EQ(assignments(), 1);
}

TEST_F(TagTest, InsideAnOpenTransactionTheOperationsOpenNothingAndRollBackWithIt) {
  db().Start("dialog");
  takeStatements();
  g.TagAdd("c", "a");
  g.TagReplace("c", "b");
  g.TagReplaceList("d", {"x"});
  g.TagDel("d", "x");
  g.TagClear("c");
  for (const std::string& s : statements)
    EXPECT_EQ(s.find("SAVEPOINT"), std::string::npos) << s;
  g.TagAdd("c", "kept?");
  db().Rollback("dialog");
  db().Commit("dialog");
  EXPECT_EQ(assignments(), 0);

  // Outside one, each operation is its own savepoint, released even when a statement fails.
  takeStatements();
  g.TagAdd("c", "a");
  EXPECT_EQ(statements.front(), "SAVEPOINT tagadd");
  EXPECT_EQ(statements.back(), "RELEASE tagadd");
  db().ExecSQL("CREATE TRIGGER notag BEFORE INSERT ON geotag BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(g.TagAdd("e", "v"), ESQLiteException);
  EXPECT_FALSE(db().InTransaction());
  EXPECT_EQ(count("SELECT count(*) FROM geotagcategory WHERE value='e'"), 1);  // done before the failure
}

TEST_F(TagTest, DictionaryRoutines) {
  g.TagAdd("beta", "v1");
  g.TagAdd("Alpha", "v2");
  g.TagAdd("Alpha", "V1");
  TGeo other;
  other.SetID("GC2");
  other.TagAdd("Alpha", "v2");
  EXPECT_EQ(categoryNames(), (std::vector<std::string>{"Alpha", "beta"}));
  std::vector<std::string> values;
  GetTagValues("Alpha", values);
  EXPECT_EQ(values, (std::vector<std::string>{"V1", "v2"}));
  GetTagValuesUni("Alpha", values);
  EXPECT_EQ(values.size(), 2u);

  DelTagCategory("beta");
  EXPECT_EQ(categoryNames().size(), 2u);  // the row stays until the orphans go
  TagDelOrphan();
  EXPECT_EQ(categoryNames(), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(count("SELECT count(*) FROM geotagvalue"), 2);
  DelTagCategoryByKey(0);
  DelTagCategory("missing");
  EXPECT_EQ(assignments(), 3);
}

TEST_F(TagTest, ValuesOfAHugeCategoryAreCappedAtAThousand) {
  db().Start("bulk");
  for (int i = 0; i < 1005; ++i)
    g.TagAdd("many", "v" + std::to_string(i));
  db().Commit("bulk");
  std::vector<std::string> values;
  GetTagValuesUni("many", values);
  EXPECT_EQ(values.size(), 1000u);
  GetTagValues("many", values);
  EXPECT_EQ(values.size(), 1005u);
}

TEST_F(TagTest, RenamingOntoAnExistingCategoryMergesThem) {
  TGeo other;
  other.SetID("GC2");
  g.TagAdd("old", "a");
  g.TagAdd("old", "b");
  g.TagAdd("new", "a");  // held in both: kept once
  other.TagAdd("old", "c");
  DelRenameTagCategory("old", "new");
  EXPECT_EQ(categoryNames(), (std::vector<std::string>{"new"}));
  g.TagInvalid();
  other.TagInvalid();
  EXPECT_EQ(g.TagValues("new"), "a\r\nb");
  EXPECT_EQ(other.TagValues("new"), "c");
  EXPECT_EQ(assignments(), 3);
  std::vector<std::string> values;
  GetTagValues("new", values);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "c"}));

  // A plain rename, by name and by key.
  DelRenameTagCategory("new", "renamed");
  EXPECT_EQ(categoryNames(), (std::vector<std::string>{"renamed"}));
  std::vector<TKeyedText> cats;
  GetTagCategories(cats);
  g.TagAdd("x", "x");
  DelRenameTagCategoryByKey(cats[0].second, "x");
  EXPECT_EQ(categoryNames(), (std::vector<std::string>{"x"}));
  g.TagInvalid();
  EXPECT_EQ(g.TagValues("x"), "a\r\nb\r\nx");
}

// The rows a writer leaves, in key order: assignment, category text, value text.
std::vector<std::string> tagRows(TSQLiteDatabase& db, const std::string& id) {
  std::vector<std::string> rows;
  db.AddParamText(":id", id);
  db.GetTableStrings(
      "SELECT geotag.key || ' ' || c.key || '=' || c.value || ' ' || v.key || '=' || v.value FROM geotag "
      "JOIN "
      "geotagcategory c ON c.key=ptrkat JOIN geotagvalue v ON v.key=ptrvalue WHERE geotag.id=:id ORDER BY "
      "geotag.key",
      rows);
  return rows;
}

TEST_F(TagTest, AddNewWritesWhatReplaceListWritesOnACacheWithoutTheCategory) {
  // The same calls on two databases, one through each writer, must leave the same rows and dictionary.
  struct Case {
    std::string category;
    std::vector<std::string> values;
  };
  std::vector<Case> cases = {
      {"attribute", {"dogs-yes", "Dogs-Yes", "night-no", "dogs-yes"}},  // repeats in any case: once
      {"import", {"file.gpx", "old.gpx"}},
      {"empty", {}},  // the category is created all the same
      {"attribute2", {"night-no", "new"}},
      {"many", {}},  // more rows than one statement takes
  };
  for (int i = 0; i < 40; ++i)
    cases.back().values.push_back("v" + std::to_string(i % 37));
  enum Writer { kReplaceList, kAddNew, kAddNewAllAtOnce };
  auto run = [&](Writer writer) {
    db().ExecSQL("DELETE FROM geotag");
    db().ExecSQL("DELETE FROM geotagcategory");
    db().ExecSQL("DELETE FROM geotagvalue");
    TGeo other;  // a category and value that exist before, held by another cache
    other.SetID("GC2");
    other.TagAdd("import", "old.gpx");
    std::vector<std::pair<std::string, std::vector<std::string>>> all;
    for (const Case& c : cases) {
      if (writer == kAddNew)
        g.TagAddNew(c.category, c.values);
      else if (writer == kReplaceList)
        g.TagReplaceList(c.category, c.values);
      all.emplace_back(c.category, c.values);
    }
    if (writer == kAddNewAllAtOnce)
      g.TagAddNew(all);
    std::vector<std::string> dict;
    db().GetTableStrings(
        "SELECT 'c' || key || '=' || value FROM geotagcategory UNION ALL SELECT 'v' || key || '=' || value "
        "FROM "
        "geotagvalue ORDER BY 1",
        dict);
    std::vector<std::string> rows = tagRows(db(), "GC1");
    rows.insert(rows.end(), dict.begin(), dict.end());
    return rows;
  };
  std::vector<std::string> viaReplace = run(kReplaceList);
  std::vector<std::string> viaAddNew = run(kAddNew);
  EXPECT_EQ(viaAddNew, viaReplace);
  EXPECT_EQ(run(kAddNewAllAtOnce), viaReplace);
  EXPECT_EQ(assignments("id='GC1'"), 2 + 2 + 2 + 37);
  EXPECT_NE(std::find(viaAddNew.begin(), viaAddNew.end(), "c3=empty"), viaAddNew.end());
  g.TagInvalid();
  EXPECT_EQ(g.TagValues("attribute"), "dogs-yes\r\nnight-no");
}

TEST_F(TagTest, KeyScopeNeverAnswersWithARowThatIsGone) {
  TGeo other;
  other.SetID("GC2");
  {
    TTagKeyScope scope(db());
    g.TagAdd("cat", "v1");
    g.TagAdd("cat", "v2");
    takeStatements();
    other.TagAddNew("cat", {"v1"});
    // Both keys came from the scope: only the assignment was written.
    // The record hashes' keeper reads its own table after writes: not the tags' look-ups.
    EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                            [](const std::string& s) {
                              return s.rfind("SELECT", 0) == 0 &&
                                     s.find(kImportHashTable) == std::string::npos;
                            }),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM geotag WHERE id='GC2'"), 1);
    // The orphan sweep deletes v2's dictionary row once nothing uses it; a later write must create it again.
    g.TagClear("cat");
    TagDelOrphan();
    g.TagAdd("cat", "v2");
    g.TagInvalid();
    EXPECT_EQ(g.TagValues("cat"), "v2");
    // A rename moves the category's text to another key.
    other.TagAdd("x", "y");
    DelRenameTagCategory("cat", "x");
    g.TagAddNew("cat", {"z"});
    g.TagInvalid();
    EXPECT_EQ(g.TagValues("cat"), "z");
    EXPECT_EQ(tagRows(db(), "GC1").size(), 2u);
  }
  // A scope that ended answers nothing: rows deleted after it are looked up again.
  {
    TTagKeyScope outer(db());
    g.TagAdd("a", "1");
    {
      TTagKeyScope inner(db());  // starts empty
      db().ExecSQL("DELETE FROM geotag");
      db().ExecSQL("DELETE FROM geotagvalue");
      other.TagAdd("a", "1");
    }
    other.TagInvalid();
    EXPECT_EQ(other.TagValues("a"), "1");
  }
}

}  // namespace
}  // namespace hx::test
