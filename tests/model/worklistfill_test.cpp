// Filling the working list by filter and the list-wide actions.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

// GC1 Traditional with a final and a parking (waypoints come in prefix order), GC2 Multi with a final, GC3
// Traditional and GC4 Multi without waypoints; hidden dates make the fill order GC1, GC2, GC3, GC4.
class WorkListFillTest : public WorkListTest {
 protected:
  WorkListFillTest() {
    storeCache("GC1", "One", "Traditional Cache", 45004);
    storeWpt("GC1", "PK", "Parking Area", "Parking");
    storeWpt("GC1", "FN", "Final Location", "Final");
    storeCache("GC2", "Two", "Multi-cache", 45003);
    storeWpt("GC2", "FN", "Final Location");
    storeCache("GC3", "Three", "Traditional Cache", 45002);
    storeCache("GC4", "Four", "Multi-cache", 45001);
  }

  void fillAll() {
    list.SetGUIfilter(TListFilter{});
    list.FillListExecute();
  }

  // The database as a file: a fill reads it ahead on a connection of its own.
  void moveToFile() {
    const std::filesystem::path file = env_.path("data") / "caches.db3";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(db().DBSaveFile(file.string()), 0);
    CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  }

  // Every line with the fields a fill sets from the records, in list order.
  std::string lines() {
    std::string out;
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n)) {
      const TTreeRec& r = n->rec;
      out += std::string(r.dummy ? "~" : "") + r.id.str() + "/" + r.prefixid.str() + " " +
             std::to_string(r.key) + " " + r.name.str() + " " + r.cachetype.str() + " " + r.info.str() + " " +
             std::to_string(r.listing) + std::to_string(r.havefinal) + std::to_string(r.havewaypoint) +
             std::to_string(r.isfinal) + "\n";
    }
    return out;
  }
};

TEST_F(WorkListFillTest, LoadByFilterFollowsTheWaypointHandling) {
  const struct {
    int handling;
    const char* shape;
  } cases[] = {{0, "GC1(FN) GC3"}, {1, "~GC1(FN)"}, {2, "GC1 GC3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handling);
    list.SetGUIfilter(traditionalAndFinals(c.handling));
    list.FillListExecute();
    EXPECT_EQ(shape(), c.shape);
  }
  EXPECT_EQ(busy.named("BusyCaption").back(), "BusyCaption(Loading list... Trad)");
  EXPECT_EQ(busy.refCnt, 0);
}

TEST_F(WorkListFillTest, TheGuiFilterIsReadLiveFromItsFilterSet) {
  TGeoFilter filter;
  filter.LoadDefault();
  filter.SetWaypointHandling(2);
  list.SetGUIfilter(filter);
  list.FillListExecute();
  EXPECT_EQ(shape(), "GC1 GC2 GC3 GC4");
  filter.SetWaypointHandling(0);
  list.FillListExecute();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4");
}

TEST_F(WorkListFillTest, AcceptAllFillListsEveryCacheWithItsWaypoints) {
  fillAll();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4");
  EXPECT_EQ(list.memHashCount(), 7u);
}

// A code stored with blanks around it: the record trims it and finds its waypoints by the trimmed code, and
// so does a fill, read ahead or not. GC1's waypoints stay stored under "GC1"; GC5's final, stored under the
// code with its blanks, is no waypoint of its record.
TEST_F(WorkListFillTest, AFillFindsTheWaypointsTheRecordFinds) {
  storeCache("GC5", "Five", "Traditional Cache", 45000);
  storeWpt("GC5", "FN", "Final Location");
  db().ExecSQL("UPDATE geocache SET id=' GC1\t' WHERE id='GC1'");
  db().ExecSQL("UPDATE geocache SET id=' GC5' WHERE id='GC5'");
  db().ExecSQL("UPDATE waypoint SET id=' GC5' WHERE id='GC5'");
  TGeo g;
  g.LoadByKey(db().GetTableValue("SELECT key FROM geocache WHERE id=' GC1\t'"));
  ASSERT_EQ(g.Waypoints().Count(), 2);
  fillAll();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4 GC5");
  moveToFile();
  fillAll();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4 GC5");
}

// The fill puts each cache's waypoints in the order its record's loader gives them (by prefix, a missing
// prefix first, unnamed ones lettered by position), whatever order the rows were stored in.
TEST_F(WorkListFillTest, WaypointsComeInTheLoadersOrder) {
  storeCache("GC5", "Five", "Traditional Cache", 45000);
  storeWpt("GC5", "PK", "Parking Area");
  storeWpt("GC5", "", "Reference Point");
  const int64_t nullPrefix = storeWpt("GC5", "", "Question to Answer");
  storeWpt("GC5", "FN", "Final Location");
  storeWpt("GC5", "", "Trailhead");
  db().ExecSQL("UPDATE waypoint SET prefixid=NULL WHERE key=" + std::to_string(nullPrefix));
  fillAll();

  TGeo loaded;
  loaded.LoadByGC("GC5");
  std::string want;
  for (int i = 0; i < loaded.Waypoints().Count(); ++i)
    want += (want.empty() ? "" : ",") + loaded.Waypoints()[i]->PrefixID();
  EXPECT_EQ(want, "XA,XB,XC,FN,PK");
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4 GC5(" + want + ")");
  TListNode* first = list.FirstChild(list.FindGeoID("GC5"));
  EXPECT_EQ(first->rec.key, nullPrefix);
  EXPECT_EQ(list.memNodeByIdWpt("XA5"), first);
}

// A fill into an empty list showing points and waypoints keeps the waypoints' keys; their lines, made when
// first asked for, must be those a fill into a list that holds a line makes at once: every field, the order
// (also after sorts between the fill and the asking), the parent. Waypoint keys that lie far apart are kept
// apart from the line; so are GC5's here.
TEST_F(WorkListFillTest, KeptWaypointsBecomeTheLinesAFillMakesAtOnce) {
  storeCache("GC5", "Five", "Traditional Cache", 45000);
  storeWpt("GC5", "PK", "Parking Area", "Car");
  storeWpt("GC5", "", "Reference Point", " Spaced ");
  const int64_t nullPrefix = storeWpt("GC5", "", "Question to Answer");
  const int64_t far = storeWpt("GC5", "FN", "Final Location", "Box");
  storeWpt("GC5", "", "Trailhead");
  db().ExecSQL("UPDATE waypoint SET prefixid=NULL WHERE key=" + std::to_string(nullPrefix));
  db().ExecSQL("UPDATE waypoint SET key=100000 WHERE key=" + std::to_string(far));

  auto fields = [](TListNode* n) {
    const TTreeRec& r = n->rec;
    return (n->Parent() && n->Parent()->rec.key ? n->Parent()->rec.id.str() + ">" : std::string()) +
           r.id.str() + "/" + r.prefixid.str() + " " + std::to_string(r.key) + " " + r.name.str() + "|" +
           r.info.str() + "|" + r.cachetype.str() + "|" + r.guid.str() + " " + std::to_string(r.x) + " " +
           std::to_string(r.y) + " " + std::to_string(r.distance) + " " + std::to_string(r.azimut) + " " +
           std::to_string(r.updated) + " " + std::to_string(r.idnum) + " " + std::to_string(r.iswaypoint) +
           std::to_string(r.isuserwaypoint) + std::to_string(r.isvisitedWaypoint) +
           std::to_string(r.isfinal) + std::to_string(r.comment) + std::to_string(r.havewaypoint) + "\n";
  };
  auto walk = [&](TWorkList& l) {
    std::string out;
    for (TListNode* n = l.GetFirst(); n; n = l.GetNext(n))
      out += n->rec.ghost ? "" : fields(n);
    return out;
  };
  const TLineCompare byNameDown = [](const TTreeRec& a, const TTreeRec& b) {
    return a.name.view() > b.name.view();
  };
  const TLineCompare finalsFirst = [](const TTreeRec& a, const TTreeRec& b) {
    return a.isfinal && !b.isfinal;
  };
  enum Ask { kWalk, kLineByLine, kLookUp };
  const struct {
    const char* name;
    Ask ask;
    bool sorted;
    bool moved;  // the reference point moves after the fill
  } cases[] = {{"one walk", kWalk, false, false},
               {"line by line", kLineByLine, false, false},
               {"a look-up", kLookUp, false, false},
               {"after two sorts", kLineByLine, true, false},
               {"one walk after two sorts", kWalk, true, false},
               {"after the reference point moved", kLineByLine, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same fill into a list holding a line first: it makes every line at once.
    TWorkList eager;
    eager.SetRefPoint("50.2", "14.3", "here");
    eager.SetGUIfilter(TListFilter{});
    eager.SetLineCompare(c.sorted ? byNameDown : TLineCompare());
    eager.AddorFocusID("GCZZZZ");
    eager.FillListAddExecute();

    list.SetRefPoint("50.2", "14.3", "here");
    list.SetGUIfilter(TListFilter{});
    list.SetLineCompare(c.sorted ? byNameDown : TLineCompare());
    list.FillListExecute();
    for (TWorkList* l : {&list, &eager}) {
      if (c.sorted) {
        l->SetLineCompare(finalsFirst);
        l->ResortList();
      }
      if (c.moved)
        l->SetRefPoint("50.6", "14.1", "there");
    }
    ASSERT_TRUE(list.ChildrenKept(list.FindGeoID("GC1")));
    ASSERT_TRUE(list.ChildrenKept(list.FindGeoID("GC5")));
    // Counted before any line is made.
    EXPECT_EQ(list.TotalCount(), 13);
    EXPECT_EQ(list.TotalCount(), eager.TotalCount() - 1);
    EXPECT_EQ(list.memHashCount(), eager.memHashCount() - 1);

    switch (c.ask) {
      case kWalk:
        break;
      case kLineByLine:
        for (int i = 0; i < list.RootCount(); ++i) {
          TListNode* r = list.Child(list.Root(), i);
          for (int k = 0; k < list.ChildCount(r); ++k)
            EXPECT_EQ(list.Child(r, k)->Parent(), r);
        }
        break;
      case kLookUp:
        EXPECT_EQ(list.memNodeByIdWpt("XB5")->rec.key, nullPrefix - 1);
        break;
    }
    EXPECT_EQ(walk(list), walk(eager));
    EXPECT_EQ(list.TotalCount(), 13);
    EXPECT_FALSE(list.ChildrenKept(list.FindGeoID("GC5")));
  }
}

// Only the lines asked for are made; a line's children can be known to exist without making them.
TEST_F(WorkListFillTest, ExpandingALineMakesOnlyItsWaypointLines) {
  fillAll();
  TListNode* gc1 = list.FindGeoID("GC1");
  TListNode* gc2 = list.FindGeoID("GC2");
  TListNode* gc3 = list.FindGeoID("GC3");
  EXPECT_TRUE(list.HasChildren(gc1));
  EXPECT_TRUE(list.HasChildren(gc2));
  EXPECT_FALSE(list.HasChildren(gc3));
  auto made = [&] {
    std::string out;
    for (const char* code : {"FN1", "PK1", "FN2"})
      out += list.SafeCopyByIdWpt(code) ? code : "";
    return out;
  };
  EXPECT_EQ(made(), "");
  list.SetExpanded(gc1, true);
  EXPECT_EQ(made(), "FN1PK1");
  EXPECT_TRUE(list.ChildrenKept(gc2));
  EXPECT_TRUE(list.HasChildren(gc2));
  EXPECT_EQ(list.TotalCount(), 7);
  EXPECT_EQ(list.SelectedCount(), 0);
  EXPECT_EQ(made(), "FN1PK1");
  // A walk over the lines made so far (for selected or cache lines) makes none.
  std::string walked;
  for (TListNode* n = list.GetFirstMade(); n; n = list.GetNextMade(n))
    walked += (walked.empty() ? "" : " ") + (n->rec.iswaypoint ? n->rec.prefixid.str() : n->rec.id.str());
  EXPECT_EQ(walked, "GC1 FN PK GC2 GC3 GC4");
  EXPECT_EQ(made(), "FN1PK1");
  // Refreshing the list reads the made lines again; kept waypoints are read when made.
  list.RefreshListActionExecute();
  EXPECT_EQ(made(), "FN1PK1");
  // Refreshing a cache with its waypoints makes them.
  list.UpdateGeoID("GC2");
  EXPECT_EQ(made(), "FN1PK1FN2");
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4");
}

// A waypoint whose row goes between the fill and the first asking gets no line; a line removed unasked takes
// its kept waypoints along.
TEST_F(WorkListFillTest, KeptWaypointsAreReadWhenAskedFor) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    fillAll();
    db().ExecSQL("DELETE FROM waypoint WHERE prefixid='FN' AND id='GC1'");
    EXPECT_EQ(list.TotalCount(), 7);
    if (all)
      list.ForEach([](TListNode*) {});
    else
      EXPECT_EQ(list.ChildCount(list.FindGeoID("GC1")), 1);
    EXPECT_EQ(shape(), "GC1(PK) GC2(FN) GC3 GC4");
    EXPECT_EQ(list.TotalCount(), 6);
    EXPECT_EQ(list.memHashCount(), 6u);
    storeWpt("GC1", "FN", "Final Location", "Final");
  }
  fillAll();
  list.DelID("GC2");
  EXPECT_EQ(list.TotalCount(), 5);
  EXPECT_EQ(list.memHashCount(), 5u);
  EXPECT_EQ(shape(), "GC1(FN,PK) GC3 GC4");
}

// Within the cache limit a filled line's record is read when first asked for and then kept by the line;
// above the limit every request reads a record of its own. A dummy line never keeps one.
TEST_F(WorkListFillTest, FilledLinesWithinTheLimitKeepTheirRecordOnceRead) {
  config_.cachelimit = 2;
  list.SetGUIfilter(traditionalAndFinals(0));
  storeCache("GC6", "Six", "Traditional Cache", 44000);
  list.FillListExecute();
  ASSERT_EQ(shape(), "GC1(FN) GC3 GC6");
  const std::string names[] = {"One", "Three", "Six"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TListNode* line = list.Child(list.Root(), i);
    TGeo* first = list.GetNodeGeo(&line->rec);
    EXPECT_EQ(first->Name(), names[i]);
    EXPECT_EQ(first->Key(), line->rec.key);
    TGeo* again = list.GetNodeGeoLite(&line->rec);
    EXPECT_EQ(again == first, i < 2);
    if (i < 2) {
      EXPECT_EQ(first->Node, line);
    }
    list.FreeNodeGeo(&line->rec, again);
    list.FreeNodeGeo(&line->rec, first);
    EXPECT_EQ(line->rec.geo != nullptr, i < 2);
  }
  list.SetGUIfilter(traditionalAndFinals(1));
  list.FillListExecute();
  TListNode* dummy = list.GetFirst();
  ASSERT_TRUE(dummy->rec.dummy);
  TNodeGeo geo(list, dummy);
  EXPECT_EQ(geo->ID(), "GC1");
  EXPECT_EQ(dummy->rec.geo, nullptr);
}

TEST_F(WorkListFillTest, AddingTwiceRefreshesInsteadOfDoubling) {
  list.SetGUIfilter(traditionalAndFinals(0));
  list.FillListAddExecute();
  list.FillListAddExecute();
  EXPECT_EQ(shape(), "GC1(FN) GC3");
  EXPECT_EQ(list.memHashCount(), 3u);

  // Adding a wider filter completes the existing lines.
  list.SetGUIfilter(TListFilter{});
  list.FillListAddExecute();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC3 GC2(FN) GC4");
}

// Reloading reuses the lines and their texts' memory: each line must show its own record's texts, whether
// they grew, shrank or emptied since the last fill. The database is the reference.
TEST_F(WorkListFillTest, AReloadShowsTheTextsTheRecordsHoldNow) {
  const std::string setText =
      "UPDATE geocache SET name=:name, author=:author, cachesize=:size, country=:country, state=:state, "
      "guid=:guid WHERE id=:id";
  auto change = [&](const std::string& code, const std::string& name, const std::string& author,
                    const std::string& size, const std::string& country, const std::string& state) {
    db().AddParamText(":name", name);
    db().AddParamText(":author", author);
    db().AddParamText(":size", size);
    db().AddParamText(":country", country);
    db().AddParamText(":state", state);
    db().AddParamText(":guid", code == "GC1" ? "0c4a8f0e-8f5e-4d3c-9a59-3c1d2b7f9e01" : "");
    db().AddParamText(":id", code);
    db().ExecSQL(setText);
  };
  auto expectLinesAsStored = [&](const char* when) {
    auto rows = db().GetTable(
        "SELECT id, trim(name), trim(author), cachesize, country, state, guid, cachetype FROM geocache ORDER "
        "BY "
        "dthidden DESC");
    TListNode* line = list.GetFirst();
    for (; !rows->Eof(); rows->Next(), line = list.NextSibling(line)) {
      ASSERT_NE(line, nullptr) << when;
      const TTreeRec& r = line->rec;
      EXPECT_EQ(r.id, rows->FieldAsString(0u)) << when;
      EXPECT_EQ(r.name, rows->FieldAsString(1u)) << when;
      EXPECT_EQ(r.author, rows->FieldAsString(2u)) << when;
      EXPECT_EQ(r.cachesize, rows->FieldAsString(3u)) << when;
      EXPECT_EQ(r.country, rows->FieldAsString(4u)) << when;
      EXPECT_EQ(r.state, rows->FieldAsString(5u)) << when;
      EXPECT_EQ(r.guid, rows->FieldAsString(6u)) << when;
      EXPECT_EQ(r.cachetype, rows->FieldAsString(7u)) << when;
    }
    EXPECT_EQ(line, nullptr) << when;
  };
  change("GC1", "A name well past the length of a short string", "Owner of many caches", "Regular",
         "Czech Republic", "Jihomoravský kraj");
  change("GC2", "Short", "", "Micro", "", "");
  change("GC3", "  Padded  ", "Ann", "", "Österreich", "Tirol");
  fillAll();
  expectLinesAsStored("first fill");

  change("GC1", "Now short", "", "", "", "");
  change("GC2", "Now a much longer name than it had, with non-ASCII: Přírodní rezervace",
         "Someone else entirely", "Large", "Deutschland", "Bayern");
  change("GC3", "", "Bob", "Other", "Österreich", "Tirol");
  fillAll();
  expectLinesAsStored("reload");
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4");
}

// The listing mark as the record gives it: any listing row for most codes, the stored flag for the WM family.
// A fill looks the codes up apart from its rows, in memory and from a file read ahead.
TEST_F(WorkListFillTest, TheListingMarkIsTheRecordsOwn) {
  const struct {
    const char* code;
    const char* flag;  // the listing row's longdescflag; nullptr: no listing row
    bool listing;
  } cases[] = {{"GC10", "0", true},  {"GC11", nullptr, false}, {"WM12", "1", true},
               {"WM13", "0", false}, {"WM14", nullptr, false}, {"OC15", "0", true},
               {"wm16", "1", true},  {"GC17", "NULL", true}};
  for (const auto& c : cases) {
    storeCache(c.code, c.code, "Traditional Cache", 45100);
    if (c.flag)
      db().ExecSQL(std::string("INSERT INTO geolist (id, longdescflag) VALUES ('") + c.code + "', " + c.flag +
                   ")");
  }
  // A listing row of another code's case, and one of no cache.
  db().ExecSQL("INSERT INTO geolist (id, longdescflag) VALUES ('gc11', 1), ('GC99', 1)");
  auto marks = [&] {
    std::string out;
    for (TListNode* n = list.GetFirst(); n; n = list.NextSibling(n))
      out += n->rec.id.str() + "=" + std::to_string(n->rec.listing) + " ";
    return out;
  };
  std::string want = "GC1=0 GC2=0 GC3=0 GC4=0 ";
  for (const auto& c : cases)
    want += std::string(c.code) + "=" + std::to_string(c.listing) + " ";
  list.SetLineCompare([](const TTreeRec& a, const TTreeRec& b) { return a.key < b.key; });
  fillAll();
  EXPECT_EQ(marks(), want) << "in memory";
  list.RefreshListActionExecute();
  EXPECT_EQ(marks(), want) << "refreshed";
  moveToFile();
  fillAll();
  EXPECT_EQ(marks(), want) << "read ahead";
}

TEST_F(WorkListFillTest, FillUsesThePreSelectionWithItsParameters) {
  TListFilter f;
  f.SelectByFilter = [](TSQLiteDatabase&) {
    TFilterQuery q;
    q.where = " WHERE cachetype=:f1";
    TSQliteParam p;
    p.name = ":f1";
    p.valuetype = TSQliteParam::kText;
    p.valuedata = "Multi-cache";
    q.params.push_back(p);
    return q;
  };
  list.SetGUIfilter(f);
  list.FillListExecute();
  EXPECT_EQ(shape(), "GC2(FN) GC4");
  EXPECT_EQ(busy.named("BusyProgress").back(), "BusyProgress(2,2)");

  f.SelectByFilter = [](TSQLiteDatabase&) { return TFilterQuery{"; DROP TABLE geocache", {}}; };
  list.SetGUIfilter(f);
  EXPECT_THROW(list.FillListAddExecute(), std::invalid_argument);
  EXPECT_EQ(busy.refCnt, 0);
}

// Over a file the fill's read lock is taken and the listing codes are read before the filter's pass: a pass
// that fails ends them cleanly, and leaves the file free for the next fill and for writing.
TEST_F(WorkListFillTest, AFailingFilterPassOverAFileEndsTheReadingCleanly) {
  db().ExecSQL("INSERT INTO geolist (id, longdescflag) VALUES ('GC3', 0)");
  moveToFile();
  TListFilter f;
  f.SelectByFilter = [](TSQLiteDatabase&) -> TFilterQuery { throw std::runtime_error("pass failed"); };
  list.SetGUIfilter(f);
  EXPECT_THROW(list.FillListExecute(), std::runtime_error);
  EXPECT_EQ(busy.refCnt, 0);
  db().ExecSQL("UPDATE geocache SET name='Renamed' WHERE id='GC4'");
  fillAll();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN) GC3 GC4");
  EXPECT_EQ(list.memNodeById("GC3")->rec.listing, true);
  EXPECT_EQ(list.memNodeById("GC4")->rec.name.str(), "Renamed");
}

TEST_F(WorkListFillTest, CancelKeepsWhatWasAdded) {
  busy.cancelAfter = 4;  // counts every progress report and test: the second row is cancelled
  fillAll();
  EXPECT_EQ(shape(), "GC1(FN,PK)");
  EXPECT_EQ(busy.refCnt, 0);
  // What was added can be found, as after a whole fill.
  EXPECT_EQ(list.memNodeById("GC1"), list.GetFirst());
  EXPECT_EQ(list.memNodeByIdWpt("FN1"), list.FirstChild(list.GetFirst()));
}

// Over a database file the rows are read ahead on threads of their own (in two slices, each slice's caches
// and its waypoints on two threads; one for every statement with a write-ahead log); inside a transaction
// (whose changes only this connection sees) the caller's connection reads them. Either way the lines are
// those of the exact test alone, and the rows the pre-selection's key test refuses are passed over where they
// are read.
TEST_F(WorkListFillTest, AFillReadAheadListsWhatTheExactTestLists) {
  GenerateCaches(db(), 1500, 2, 10);
  db().ExecSQL("INSERT INTO geolist (id, longdescflag) VALUES ('GC1', 0), ('GCB', 1)");
  moveToFile();
  const std::filesystem::path hxf = env_.path("nomulti.hxf");
  std::ofstream(hxf) << "[types]\nMulti-cache=0\n[attr]\ntypekind=0\n[wptignore]\nParking Area=0\n";
  TGeoFilter filter;
  filter.LoadFromFile(hxf.string());

  TListFilter exact;
  exact.FilterGeo = [&](TGeo& g) { return filter.FilterGeo(g); };
  exact.FilterWpt = [&](TWpt& w) { return filter.FilterWpt(w); };
  db().Start("");
  list.SetGUIfilter(exact);
  list.FillListExecute();
  db().Rollback("");
  const std::string want = lines();
  ASSERT_EQ(list.RootCount(), 2 + 1000);

  const struct {
    bool inTransaction, wal;
    size_t readers;
  } cases[] = {{false, false, 4}, {true, false, 1}, {false, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inTransaction);
    SCOPED_TRACE(c.wal);
    const bool inTransaction = c.inTransaction;
    if (c.wal)
      db().ExecSQL("PRAGMA journal_mode=WAL");
    std::mutex m;
    std::set<std::thread::id> readers;
    TListFilter f;
    f.FilterWpt = exact.FilterWpt;
    f.SelectByFilter = [&](TSQLiteDatabase& listDb) {
      TFilterQuery q = filter.PassingQuery(listDb);
      EXPECT_TRUE(q.keyTest);
      q.keyTest = [&, inner = q.keyTest](int64_t key) {
        std::lock_guard lock(m);
        readers.insert(std::this_thread::get_id());
        return inner(key);
      };
      return q;
    };
    if (inTransaction)
      db().Start("");
    list.SetGUIfilter(f);
    list.FillListExecute();
    if (inTransaction)
      db().Rollback("");
    EXPECT_EQ(lines(), want);
    // The bar ends full, though the last rows were refused where they were read.
    const std::string last = busy.named("BusyProgress").back();
    const size_t comma = last.find(',');
    EXPECT_EQ(last.substr(13, comma - 13), last.substr(comma + 1, last.size() - comma - 2)) << last;
    EXPECT_EQ(readers.size(), c.readers);
    EXPECT_EQ(readers.count(std::this_thread::get_id()), inTransaction ? 1u : 0u);
  }
}

// Rows read in slices come back in the order of the one statement, whatever the stored hidden dates are:
// equal ones (then by key), missing ones, fractions, texts, blobs.
TEST_F(WorkListFillTest, RowsReadInSlicesComeInTheStatementsOrder) {
  GenerateCaches(db(), 400, 1, 10);
  for (const char* set : {"45000 WHERE key % 3 = 0", "NULL WHERE key % 11 = 0", "45000.5 WHERE key % 13 = 0",
                          "'x' || (key % 4) WHERE key % 17 = 0", "x'00' WHERE key % 19 = 0"})
    db().ExecSQL(std::string("UPDATE geocache SET dthidden=") + set);
  moveToFile();
  db().Start("");
  fillAll();
  db().Rollback("");
  const std::string want = lines();
  ASSERT_EQ(list.RootCount(), 404);
  fillAll();
  EXPECT_EQ(lines(), want);
}

// Into an empty list over a file the rows come by key and the lines are put in the list's order at the end:
// each with its own fields, children and kept waypoints, as the fill in the statements' order leaves them.
TEST_F(WorkListFillTest, LinesOfRowsReadByKeyEndInTheirOrderWithTheirChildren) {
  GenerateCaches(db(), 600, 2, 10);
  db().ExecSQL("UPDATE geocache SET dthidden=45000 + (key * 7919) % 613");
  moveToFile();
  for (int handling : {0, 1, 2}) {
    SCOPED_TRACE(handling);
    TListFilter f;
    f.WaypointHandling = handling;
    // Some caches with waypoint lines, some without, some left out.
    f.FilterGeo = [](TGeo& g) { return g.Key() % 5 != 0; };
    f.FilterWpt = [](TWpt& w) { return w.Key() % 3 != 0; };
    list.SetGUIfilter(f);
    db().Start("");
    list.FillListExecute();
    db().Rollback("");
    const std::string wantLines = lines();
    const std::string wantShape = shape();
    list.FillListExecute();
    for (TListNode* r = list.GetFirst(); r; r = list.NextSibling(r))
      for (TListNode* c = list.FirstChild(r); c; c = list.NextSibling(c))
        ASSERT_EQ(c->Parent(), r);
    EXPECT_EQ(lines(), wantLines);
    EXPECT_EQ(shape(), wantShape);
    EXPECT_GT(list.RootCount(), 300);
  }
}

// The caches come in the order the sqlite3 shell gives for the fill's own ordering of the table: into an
// empty list (whose rows are read by key and put in order at the end) and added to a list that holds a line
// (read in the fill's order, slices merged).
TEST_F(WorkListFillTest, TheCachesComeInTheOrderTheSqliteShellGives) {
  GenerateCaches(db(), 400, 2, 10);
  // Hidden dates of every kind SQLite orders, ties among them; rows changed after they were written.
  for (const char* set : {"45000 WHERE key % 3 = 0", "NULL WHERE key % 11 = 0", "45000.5 WHERE key % 13 = 0",
                          "'x' || (key % 4) WHERE key % 17 = 0", "x'00' WHERE key % 19 = 0"})
    db().ExecSQL(std::string("UPDATE geocache SET dthidden=") + set);
  db().ExecSQL("DELETE FROM waypoint WHERE key % 7 = 0");
  db().ExecSQL("UPDATE geocache SET comment='note', name=name || ' ä' WHERE key % 5 = 0");
  moveToFile();
  fillAll();
  ASSERT_EQ(list.RootCount(), 404);

  auto listed = [this] {
    std::string codes;
    for (TListNode* r = list.GetFirst(); r; r = list.NextSibling(r))
      codes += r->rec.id.str() + "\n";
    return codes;
  };
  auto shellOrder = [this] {
    const std::string file = sqlite3_db_filename(db().DB(), "main");
    const std::string command =
        "sqlite3 -readonly '" + file +
        "' 'SELECT id FROM geocache NOT INDEXED ORDER BY dthidden DESC, key DESC' 2>&1";
    std::string shell;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[4096];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        shell.append(buf, n);
      EXPECT_EQ(pclose(p), 0) << shell;
    }
    return shell;
  };
  std::string codes = listed();
  const std::string shell = shellOrder();
  EXPECT_EQ(codes, shell);

  // One line listed before: it stays first, the others follow in the fill's order.
  const std::string firstCode = shell.substr(0, shell.find('\n') + 1);
  const std::string lastCode = shell.substr(shell.rfind('\n', shell.size() - 2) + 1);
  list.DeleteListExecute();
  list.AddorFocusID(lastCode.substr(0, lastCode.size() - 1));
  ASSERT_EQ(list.RootCount(), 1);
  list.FillListAddExecute();
  codes.clear();
  for (TListNode* r = list.GetFirst(); r; r = list.NextSibling(r))
    codes += r->rec.id.str() + "\n";
  EXPECT_EQ(codes, lastCode + shell.substr(0, shell.size() - lastCode.size()));
  EXPECT_EQ(codes.substr(lastCode.size(), firstCode.size()), firstCode);

  // Every date an integer, as the program stores them, with ties.
  db().ExecSQL("UPDATE geocache SET dthidden = 45000 + key % 5");
  list.DeleteListExecute();
  fillAll();
  ASSERT_EQ(list.RootCount(), 404);
  EXPECT_EQ(listed(), shellOrder());
}

// A fill that ends early (a cancel, a failing filter) while its reader is rows ahead stops the reader and
// keeps the lines made so far.
TEST_F(WorkListFillTest, AFillEndedEarlyStopsItsReader) {
  GenerateCaches(db(), 3000, 1, 10);
  moveToFile();
  busy.cancelAfter = 40;  // two calls a row: the twentieth row is cancelled
  fillAll();
  EXPECT_EQ(list.RootCount(), 19);
  EXPECT_EQ(busy.refCnt, 0);

  busy.cancelAfter = -1;
  TListFilter f;
  f.FilterGeo = [n = 0](TGeo&) mutable {
    if (++n == 50)
      throw std::runtime_error("filter failed");
    return true;
  };
  list.SetGUIfilter(f);
  EXPECT_THROW(list.FillListExecute(), std::runtime_error);
  ASSERT_EQ(list.RootCount(), 49);
  TListNode* last = list.LastChild(list.Root());
  EXPECT_EQ(list.memNodeById(last->rec.id), last);
}

TEST_F(WorkListFillTest, LinesBeforeAFailingFilterCanBeFound) {
  TListFilter f;
  f.FilterGeo = [](TGeo& g) {
    if (g.ID() == "GC3")
      throw std::runtime_error("filter failed");
    return true;
  };
  list.SetGUIfilter(f);
  EXPECT_THROW(list.FillListExecute(), std::runtime_error);
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN)");
  EXPECT_EQ(list.memNodeById("GC2"), list.NextSibling(list.GetFirst()));
  EXPECT_EQ(list.memNodeByIdWpt("PK1"), list.LastChild(list.GetFirst()));
  EXPECT_EQ(list.SafeHashCount(), 5u);
}

// A long fill measures its lines and enters them in the index apart from filling them: every line must end
// as refreshing it alone leaves it.
TEST_F(WorkListFillTest, ALongFillGivesEachLineItsOwnDistanceAndEntries) {
  GenerateCaches(db(), 700, 2, 10);  // codes apart from GC1..GC4
  list.SetRefPoint("50.3", "14.6", "here");
  // 467 generated Traditionals with 2 waypoints each, GC1 with 2, GC3 with none.
  const struct {
    int handling;
    size_t dummies, lines;
  } cases[] = {{0, 0, 469 + 936}, {1, 468, 468 + 936}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handling);
    TListFilter f;
    f.WaypointHandling = c.handling;
    f.FilterGeo = [](TGeo& g) { return g.CacheType() != "Multi-cache"; };
    list.SetGUIfilter(f);
    list.FillListExecute();

    struct Seen {
      TListNode* line;
      long double distance, azimut;
    };
    std::vector<Seen> seen;
    size_t dummies = 0;
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n)) {
      const TTreeRec& r = n->rec;
      seen.push_back({n, r.distance, r.azimut});
      if (r.iswaypoint) {
        EXPECT_EQ(list.memNodeByIdWpt(r.prefixid.str() + r.id.str().substr(2)), n) << r.prefixid << r.id;
        continue;
      }
      EXPECT_EQ(list.memNodeById(r.id), n) << r.id;
      if (r.dummy) {
        ++dummies;
        EXPECT_EQ(list.memNodeByKey(r.key), nullptr) << r.id;
      } else {
        EXPECT_EQ(list.memNodeByKey(r.key), n) << r.id;
      }
    }
    EXPECT_EQ(dummies, c.dummies);
    EXPECT_EQ(seen.size(), c.lines);
    EXPECT_EQ(list.SafeHashCount(), c.lines);

    list.RefreshDistance();
    for (const Seen& s : seen) {
      // Bit for bit: the order by distance depends on it.
      EXPECT_EQ(s.line->rec.distance, s.distance) << s.line->rec.id;
      EXPECT_EQ(s.line->rec.azimut, s.azimut) << s.line->rec.id;
      if (!s.line->rec.dummy) {
        EXPECT_GT(s.distance, 0);
      }
    }
  }
}

// The fill makes each distinct type tag once; every line must still carry its own cache's tag.
TEST_F(WorkListFillTest, EachCacheLineCarriesItsOwnTypeTag) {
  const struct {
    const char *code, *type, *size, *diff, *terr;
  } caches[] = {
      {"GC10", "Traditional Cache", "Regular", "1.5", "2"},
      {"GC11", "Traditional Cache", "Micro", "1.5", "2"},
      {"GC12", "Traditional Cache", "Regular", "2.5", "2"},
      {"GC13", "Traditional Cache", "Regular", "1.5", "3.5"},
      {"OC14", "Traditional Cache", "Regular", "1.5", "2"},
      {"GC15", "Mystery Cache", "", "5", "1"},
      {"GC16", "Event Cache", "Other", "1", "1"},
      {"OC17", "Unknown Cache", "Small", "", ""},
      {"GC18", "Traditional Cache", "Regular", "1.5", "2"},
  };
  for (const auto& c : caches) {
    TGeo g;
    g.SetID(c.code);
    g.SetDefault();
    g.SetName(c.code);
    g.SetCacheType(c.type);
    g.SetSize(c.size);
    g.SetDifficulty(c.diff);
    g.SetTerrain(c.terr);
    g.SetLat("50.1");
    g.SetLon("14.2");
    g.Save();
  }
  fillAll();
  std::set<std::string> tags;
  for (TListNode* n = list.GetFirst(); n; n = list.NextSibling(n)) {
    TGeo g;
    g.LoadByKey(n->rec.key);
    EXPECT_EQ(n->rec.info, g.IDTag()) << n->rec.id;
    tags.insert(n->rec.info);
  }
  EXPECT_GE(tags.size(), 8u);
}

TEST_F(WorkListFillTest, SubtractFollowsTheWaypointHandling) {
  const struct {
    int handling;
    const char* shape;
  } cases[] = {{0, "~GC1(PK) GC2(FN) GC4"}, {1, "GC1(PK) GC2(FN) GC3 GC4"}, {2, "~GC1(FN,PK) GC2(FN) GC4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handling);
    fillAll();
    list.SetGUIfilter(traditionalAndFinals(c.handling));
    list.FillListSubExecute();
    EXPECT_EQ(shape(), c.shape);
  }
  // The cache line turned dummy keeps its key entry.
  EXPECT_EQ(list.FindGeoNode(1), list.GetFirst());
  EXPECT_EQ(list.GetFirst()->rec.name, "One");
  EXPECT_EQ(list.GetFirst()->rec.geo, nullptr);
}

TEST_F(WorkListFillTest, ADummyLineStaysWhenItsWaypointsAreSubtracted) {
  list.SetGUIfilter(traditionalAndFinals(1));
  list.FillListExecute();
  ASSERT_EQ(shape(), "~GC1(FN)");
  list.SetGUIfilter(traditionalAndFinals(0));
  list.FillListSubExecute();
  EXPECT_EQ(shape(), "~GC1");
}

TEST_F(WorkListFillTest, RemoveLineSelectsTheNextVisibleLine) {
  fillAll();
  TListNode* gc1 = list.memNodeById("GC1");
  TListNode* gc2 = list.memNodeById("GC2");
  list.SetSelected(gc1, true);
  list.SetSelected(list.FirstChild(gc2), true);  // hidden: GC2 is collapsed
  list.DeleteLineExecute();
  EXPECT_EQ(shape(), "GC2 GC3 GC4");
  TListNode* gc3 = list.memNodeById("GC3");
  EXPECT_EQ(list.FocusedNode(), gc3);
  EXPECT_EQ(list.SelectedCount(), 1);

  list.ClearSelection();
  list.SetSelected(list.memNodeById("GC4"), true);
  list.DeleteLineExecute();
  EXPECT_EQ(shape(), "GC2 GC3");
  EXPECT_EQ(list.SelectedCount(), 0);
  list.SetFocused(nullptr);
  list.DeleteLineExecute();  // nothing selected: nothing happens
  EXPECT_EQ(shape(), "GC2 GC3");
}

TEST_F(WorkListFillTest, RemoveLineOfTheLastLineLeavesNothingFocused) {
  fillAll();
  TListNode* gc4 = list.memNodeById("GC4");
  list.SetSelected(gc4, true);
  list.FocusNode(gc4);
  list.DeleteLineExecute();
  EXPECT_EQ(list.FocusedNode(), nullptr);
  EXPECT_EQ(list.SelectedCount(), 0);
}

TEST_F(WorkListFillTest, RemoveAllNextKeepsTheChildrenOfACollapsedFocusedLine) {
  const struct {
    const char* focus;
    bool expanded;
    const char* shape;
  } cases[] = {
      {"GC1", false, "GC1(FN,PK)"},
      {"GC1", true, "GC1"},
      {"GC2", false, "GC1(FN,PK) GC2(FN)"},
      {"FN1", false, "GC1(FN)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    fillAll();
    TListNode* f = list.memNodeById(c.focus);
    if (!f)
      f = list.memNodeByIdWpt(c.focus);
    ASSERT_NE(f, nullptr);
    list.SetExpanded(list.GetCacheNode(f), true);
    list.SetExpanded(f, c.expanded);
    list.FocusNode(f);
    list.DeleteAllNextExecute();
    EXPECT_EQ(shape(), c.shape);
  }
  // The last root line, collapsed, keeps its children too.
  list.DeleteListExecute();
  list.SetGUIfilter(TListFilter{});
  list.FillListAddExecute();
  list.FocusNode(list.memNodeById("GC2"));
  list.DelID("GC3");
  list.DelID("GC4");
  list.DeleteAllNextExecute();
  EXPECT_EQ(shape(), "GC1(FN,PK) GC2(FN)");
}

TEST_F(WorkListFillTest, InvertSelectionLeavesChildrenOfCollapsedLines) {
  fillAll();
  TListNode* gc1 = list.memNodeById("GC1");
  TListNode* gc2 = list.memNodeById("GC2");
  list.SetExpanded(gc1, true);
  list.SetSelected(gc2, true);
  list.InvertActionExecute();
  EXPECT_TRUE(gc1->Selected());
  EXPECT_FALSE(gc2->Selected());
  EXPECT_TRUE(list.FirstChild(gc1)->Selected());
  EXPECT_FALSE(list.FirstChild(gc2)->Selected());
  EXPECT_EQ(list.SelectedCount(), 5);
}

TEST_F(WorkListFillTest, FindNextAndPreviousWalkTheSelectedLines) {
  fillAll();
  TListNode* gc1 = list.memNodeById("GC1");
  TListNode* fn1 = list.memNodeByIdWpt("FN1");
  TListNode* gc3 = list.memNodeById("GC3");
  list.SetSelected(fn1, true);
  list.SetSelected(gc3, true);
  list.FocusNode(gc1);
  list.NextSelectActionExecute();
  EXPECT_EQ(list.FocusedNode(), fn1);
  list.NextSelectActionExecute();
  EXPECT_EQ(list.FocusedNode(), gc3);
  list.PrevSelectActionExecute();
  EXPECT_EQ(list.FocusedNode(), fn1);
  list.FocusNode(gc3);
  list.NextSelectActionExecute();  // none after the last selected line
  EXPECT_EQ(list.FocusedNode(), nullptr);
}

TEST_F(WorkListFillTest, MoveUpAndDownReorderSiblingsOnly) {
  fillAll();
  list.FocusNode(list.memNodeById("GC3"));
  list.MoveUpActionExecute();
  list.MoveUpActionExecute();
  EXPECT_EQ(shape(), "GC3 GC1(FN,PK) GC2(FN) GC4");
  list.MoveUpActionExecute();  // first sibling: nothing
  list.FocusNode(list.memNodeByIdWpt("FN1"));
  list.MoveDownActionExecute();
  list.MoveDownActionExecute();  // last sibling: nothing
  EXPECT_EQ(shape(), "GC3 GC1(PK,FN) GC2(FN) GC4");
}

TEST_F(WorkListFillTest, RefreshRereadsEveryLineUntilCancelled) {
  fillAll();
  db().ExecSQL("UPDATE geocache SET name = name || '!'");
  busy.cancelAfter = 7;  // after the third line
  list.RefreshListActionExecute();
  EXPECT_EQ(list.memNodeById("GC1")->rec.name, "One!");
  EXPECT_EQ(list.memNodeById("GC4")->rec.name, "Four");
  EXPECT_EQ(busy.named("BusyCaption").back(), "BusyCaption(Refreshing list...)");
  EXPECT_EQ(busy.refCnt, 0);
}

TEST_F(WorkListFillTest, ResortUsesTheDisplaysOrder) {
  fillAll();
  list.SetLineCompare([](const TTreeRec& a, const TTreeRec& b) { return a.name < b.name; });
  list.ResortList();
  EXPECT_EQ(shape(), "GC4 GC1(FN,PK) GC3 GC2(FN)");  // Four, One, Three, Two; Final before Parking
}

}  // namespace
}  // namespace hx::test
