// "Load by Filter" over a database an import wrote: the lines against a plain read of the tables.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "model/geofilter.h"
#include "model/worklist.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

// A generated pocket query (40 caches, up to two waypoints each) imported, the database then a file, so that
// a fill reads it ahead on connections of its own.
class ImportedListFillTest : public ImportTest {
 protected:
  ImportedListFillTest() {
    ImportFile((SourceDir() / "tests/fixtures/pq/pq40.zip").string());
    const std::filesystem::path file = env_.path("data") / "imported.db3";
    EXPECT_EQ(db().DBSaveFile(file.string()), 0);
    CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  }
  ~ImportedListFillTest() override { list.DeleteListExecute(); }

  static std::string num(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return buf;
  }
  // Every field of every line, in list order.
  std::string allFields() {
    std::string out;
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n)) {
      const TTreeRec& r = n->rec;
      out += std::to_string(r.key) + "|" + r.id.str() + "|" + std::to_string(r.idnum) + "|" + r.info.str() +
             "|" + r.prefixid.str() + "|" + num(r.found) + "|" + r.name.str() + "|" + r.author.str() + "|" +
             num(r.created) + "|" + r.guid.str() + "|" + r.cachetype.str() + "|" + r.cachesize.str() + "|" +
             r.diff.str() + "|" + r.terr.str() + "|" + num(r.lastfound) + "|" + num(r.updated) + "|" +
             r.country.str() + "|" + r.state.str() + "|" + num(r.distance) + "|" + num(r.azimut) + "|" +
             num(r.x) + "|" + num(r.y) + "|" + std::to_string(r.cachestatus) + "|";
      for (bool flag :
           {r.havewaypoint, r.iswaypoint, r.isuserwaypoint, r.isvisitedWaypoint, r.havefinal, r.listing,
            r.comment, r.isfound, r.isowner, r.haveattach, r.havertf, r.dummy, r.ghost, r.isfinal})
        out += flag ? '1' : '0';
      out += "\n";
    }
    return out;
  }
  // What a plain read of the tables says the lines show: the caches that pass in the list's order, each with
  // its waypoints in prefix order.
  std::string readLines(const std::string& where) {
    std::string out;
    auto caches = db().GetTable(
        "SELECT key, id, trim(name), trim(author), guid, cachetype, cachesize, difficulty, terrain, country, "
        "state FROM geocache" +
        where + " ORDER BY dthidden DESC, key DESC");
    for (; !caches->Eof(); caches->Next()) {
      for (unsigned c = 0; c < 11; ++c)
        out += caches->FieldAsString(c) + "|";
      out += "\n";
      db().AddParamText(":id", caches->FieldAsString(1u));
      auto wpts = db().GetTable(
          "SELECT key, id, prefixid, guid, wpttype FROM waypoint WHERE id=:id ORDER BY prefixid, key");
      for (; !wpts->Eof(); wpts->Next()) {
        out += "  ";
        for (unsigned c = 0; c < 5; ++c)
          out += wpts->FieldAsString(c) + "|";
        out += "\n";
      }
    }
    return out;
  }
  std::string shownLines() {
    std::string out;
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n)) {
      const TTreeRec& r = n->rec;
      if (r.iswaypoint)
        out += "  " + std::to_string(r.key) + "|" + r.id.str() + "|" + r.prefixid.str() + "|" + r.guid.str() +
               "|" + r.cachetype.str() + "|\n";
      else
        out += std::to_string(r.key) + "|" + r.id.str() + "|" + r.name.str() + "|" + r.author.str() + "|" +
               r.guid.str() + "|" + r.cachetype.str() + "|" + r.cachesize.str() + "|" + r.diff.str() + "|" +
               r.terr.str() + "|" + r.country.str() + "|" + r.state.str() + "|\n";
    }
    return out;
  }

  TWorkList list;
};

TEST_F(ImportedListFillTest, TheListShowsWhatTheTablesHold) {
  ASSERT_EQ(value("SELECT count(*) FROM geocache"), 40);
  ASSERT_GT(value("SELECT count(*) FROM waypoint"), 20);
  list.SetRefPoint("50.1", "14.4", "here");

  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  EXPECT_EQ(shownLines(), readLines(""));
  EXPECT_EQ(list.RootCount(), 40);

  // The default filter set: every cache but the archived ones and the events.
  TGeoFilter filter;
  filter.LoadDefault();
  list.SetGUIfilter(filter);
  list.FillListExecute();
  const std::string shown = shownLines();
  EXPECT_EQ(shown, readLines(" WHERE cachestatus<>2 AND cachetype NOT IN ('Event Cache', 'Mega-Event Cache', "
                             "'Giga-Event Cache', 'Cache In Trash Out Event')"));
  EXPECT_LT(list.RootCount(), 40);
  EXPECT_GT(list.RootCount(), 20);

  // Read ahead or on the caller's connection, or each line made again on its own: the same fields.
  const std::string filled = allFields();
  db().Start("");
  list.FillListExecute();
  db().Rollback("");
  EXPECT_EQ(allFields(), filled) << "on the caller's connection";
  list.RefreshListActionExecute();
  EXPECT_EQ(allFields(), filled) << "refreshed";
}

}  // namespace
}  // namespace hx::test
