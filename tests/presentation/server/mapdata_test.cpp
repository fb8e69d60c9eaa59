/*
 * Checks the map's handlers, which turn a query text into JSON read from the cache database, and
 * the proxy that fetches map tiles. A test fills a SQLite file in the data directory, commits it,
 * calls a handler and compares the answer with parsed JSON, exact bytes or the result of an SQL
 * statement on the same file. Texts of a row and its position are stored apart, in a table and in
 * a position tree under the same key; several tests change the one and leave the other to steer
 * what a box finds. The working list comes from the fixture's host, whose sets the tests fill
 * directly.
 */
#include "presentation/server/mapdata.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/util/hexdigit.h"
#include "core/util/numbers.h"
#include "presentation/server/answerbuffer.h"
#include "presentation/server/mapdb.h"
#include "tests/presentation/server/serverfixture.h"
#include "tests/support/loopback_http.h"

namespace hx {
namespace {

using ojson = nlohmann::ordered_json;

// The ordered JSON type keeps members as they were written, so this list checks their order too;
// the plain type would sort them by name.
std::vector<std::string> keysOf(const ojson& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it)
    k.push_back(it.key());
  return k;
}

// A cache database of the program's schema, filled by SQL.
class MapDb {
 public:
  // Opens a transaction that stays open until done() commits it. Handlers read through a
  // connection of their own and see none of the rows before that.
  explicit MapDb(const std::string& file) : db(file) {
    CreateTable(db);
    db.ExecSQL("BEGIN");
  }
  void done() { db.ExecSQL("COMMIT"); }
  // Stores the position as text in the table and as numbers in the tree, and returns the key both
  // rows share. Codes need not be unique: a second call with the same code adds another row. Keys
  // count up from 1 in a fresh file, which later tests rely on.
  int64_t cache(const std::string& id, double x, double y, const std::string& type = "Traditional Cache",
                int status = 0, int64_t found = 0, const std::string& name = "n") {
    db.ParamsClear();
    db.AddParamText(":id", id);
    db.AddParamText(":x", fltostr(x));
    db.AddParamText(":y", fltostr(y));
    db.AddParamText(":t", type);
    db.AddParamInt(":s", status);
    db.AddParamInt(":f", found);
    db.AddParamText(":n", name);
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, cachetype, cachestatus, dtfound, name, author, cachesize, "
        "difficulty, "
        "terrain, dthidden, comment) VALUES (:id, :x, :y, :t, :s, :f, :n, 'Au \"thor\"', 'Small', '1.5', "
        "'2', "
        "45000, 'c')");
    // Read before the tree's row is written, which has to carry this key to be found as the same
    // cache.
    const int64_t key = db.LastInsertRowID();
    rtree("coord_index", key, x, y);
    return key;
  }
  // Like cache(), with the tree for waypoints. The fixed name and note hold a closing script tag
  // and a line break, so answers built from them need escaping.
  int64_t wpt(const std::string& id, const std::string& prefix, double x, double y, const std::string& type) {
    db.ParamsClear();
    db.AddParamText(":id", id);
    db.AddParamText(":p", prefix);
    db.AddParamText(":x", fltostr(x));
    db.AddParamText(":y", fltostr(y));
    db.AddParamText(":t", type);
    db.ExecSQL(
        "INSERT INTO waypoint (id, prefixid, x, y, wpttype, name, cmt, comment, flag) VALUES (:id, :p, :x, "
        ":y, "
        ":t, 'w</script>', 'line1\nline2', '', 1)");
    const int64_t key = db.LastInsertRowID();
    rtree("wpt_coord_index", key, x, y);
    return key;
  }
  TSQLiteDatabase db;

 private:
  // A point is stored as a box whose lower and upper bounds are equal. The tree keeps 32-bit
  // floats, so positions read from it can differ a little from those in the table.
  void rtree(const std::string& table, int64_t key, double x, double y) {
    db.ParamsClear();
    db.AddParamInt(":k", key);
    db.AddParamFloat(":x", x);
    db.AddParamFloat(":y", y);
    db.ExecSQL("INSERT INTO " + table + " (key, minX, maxX, minY, maxY) VALUES (:k, :x, :x, :y, :y)");
  }
};

// Gives each test a server environment and the path of its database file. box() parses the answer,
// so an empty one, which is how a handler refuses, makes the parser throw and the test fail.
class MapDataTest : public ::testing::Test {
 protected:
  std::string dbFile() { return (std::filesystem::path(DataDir()) / "test.db3").string(); }
  ojson box(const std::string& query) {
    std::string out;
    AjaxBox(out, query);
    return ojson::parse(out);
  }
  test::ServerEnv s;
};

// Caches on a grid around 50 N 14 E; the last one a little outside the small box.
TEST_F(MapDataTest, AreaOf5000ListsPointsAndOf5001SendsTheHeatList) {
  // The directory has to exist first, since SQLite creates a missing file but no missing
  // directory.
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  // 50 rows of 100 points: the last, i = 4999, lies at 50.049 and 14.099, still inside the small
  // box that ends at 50.1 and 14.1.
  for (int i = 0; i < 5000; ++i)
    m.cache("GC" + std::to_string(10000 + i), 50.0 + (i / 100) * 0.001, 14.0 + (i % 100) * 0.001);
  m.cache("GCLAST", 50.2, 14.2);
  m.wpt("GC10000", "PK", 50.0001, 14.0001, "Parking Area");
  m.wpt("GC10001", "FI", 50.0002, 14.0002, "Final Location");
  m.done();

  // Exactly 5000 caches are still listed one by one, with their waypoints; one more, in the larger
  // box below, turns the answer into the heat list, which has no waypoints.
  ojson a = box("49.99,13.99,50.1,14.1");
  EXPECT_EQ(a["count"], 5000);
  ASSERT_EQ(a["cache"].size(), 5000u);
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"count", "cache", "wpt"}));
  EXPECT_EQ(keysOf(a["cache"][0]),
            (std::vector<std::string>{"k", "id", "x", "y", "t", "cs", "us", "df", "l", "fi"}));
  ASSERT_EQ(a["wpt"].size(), 2u);
  EXPECT_EQ(keysOf(a["wpt"][0]), (std::vector<std::string>{"k", "id", "x", "y", "t", "f", "cs", "l", "df"}));
  // The cache with a final waypoint is marked; the sqlite3 shell-style query is the oracle for the ids.
  std::set<std::string> ids, finals;
  for (const auto& c : a["cache"]) {
    ids.insert(c["id"].get<std::string>());
    if (c["fi"] == 1)
      finals.insert(c["id"].get<std::string>());
  }
  std::vector<std::string> expected;
  // The column holds text, hence the cast. Testing x alone is enough, as the one cache outside the
  // box lies at 50.2.
  m.db.GetTableStrings("SELECT id FROM geocache WHERE CAST(x AS REAL) BETWEEN 49.99 AND 50.1", expected);
  EXPECT_EQ(ids, std::set<std::string>(expected.begin(), expected.end()));
  // The other waypoint is a parking area and leaves its cache unmarked.
  EXPECT_EQ(finals, (std::set<std::string>{"GC10001"}));
  // A list this long is read in parts: one list by key, whichever part a filter leaves empty.
  for (size_t i = 1; i < a["cache"].size(); ++i)
    ASSERT_LT(a["cache"][i - 1]["k"].get<int64_t>(), a["cache"][i]["k"].get<int64_t>());
  // Listed keys at the start, at the end and at both ends, so that whole stretches between them
  // yield nothing.
  for (std::set<int64_t> listed :
       {std::set<int64_t>{1, 2, 3}, std::set<int64_t>{4998, 4999, 5000}, std::set<int64_t>{1, 5000}}) {
    s.host.keys = listed;
    std::set<int64_t> got;
    const ojson listedOnly = box("49.99,13.99,50.1,14.1,onlyl");
    for (const auto& c : listedOnly["cache"])
      got.insert(c["k"].get<int64_t>());
    EXPECT_EQ(got, listed);
  }
  s.host.keys.clear();

  // Spaces around the numbers are accepted, and this box takes in the cache at 50.2, 14.2 as well.
  a = box(" 49.99 , 13.99 , 50.3 , 14.3 ");
  EXPECT_EQ(a["count"], 5001);
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"count", "heat"}));
  ASSERT_EQ(a["heat"].size(), 5001u);
  for (const auto& p : a["heat"]) {
    ASSERT_EQ(p.size(), 2u);
    // The positions run from 50.0 to 50.2, so the middle with a tolerance of 0.11 covers them and
    // leaves room for the tree's rounding.
    EXPECT_NEAR(p[0].get<double>(), 50.1, 0.11);
  }
  // Swapped south and north hold nothing.
  a = box("50.1,13.99,49.99,14.1");
  EXPECT_EQ(a["count"], 0);
  EXPECT_TRUE(a["cache"].empty());
  // Numbers that are not finite are refused.
  std::string out = "x";
  // 1e999 overflows to infinity. The text put in beforehand shows that a refusal empties the
  // answer and does not just leave it alone.
  AjaxBox(out, "1e999,1,2,3");
  EXPECT_EQ(out, "");
}

// One cache for each thing a filter looks at: plain, status 2, an event, and one with a found
// date. Three of them have a waypoint, to show that waypoints disappear together with their cache.
TEST_F(MapDataTest, FilterWordsAndTheWorkingList) {
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  const int64_t active = m.cache("GCA1", 50.01, 14.01, "Traditional Cache", 0);
  m.cache("GCA2", 50.02, 14.02, "Traditional Cache", 2);
  const int64_t event = m.cache("GCE1", 50.03, 14.03, "Event Cache", 0);
  m.cache("GCF1", 50.04, 14.04, "Traditional Cache", 0, 45500);
  m.wpt("GCA1", "PK", 50.011, 14.011, "Parking Area");
  const int64_t parkingE1 = m.wpt("GCE1", "PK", 50.031, 14.031, "Parking Area");
  m.wpt("GCF1", "FN", 50.041, 14.041, "Final Location");
  std::vector<int64_t> listed;
  // These lie at 40 to 41.99 N and 10 E, outside the small box of the filter cases and inside the
  // large one used for the list.
  for (int i = 0; i < 200; ++i)
    listed.push_back(m.cache("GCL" + std::to_string(i), 40 + i * 0.01, 10.0));
  m.done();
  // Objects for caches carry "fi" and those for waypoints do not, so a "/w" behind a code tells
  // that the right kind of object is in the list.
  auto ids = [](const ojson& list) {
    std::vector<std::string> v;
    for (const auto& o : list)
      v.push_back(o["id"].get<std::string>() + (o.contains("fi") ? "" : "/w"));
    return v;
  };
  // "noa" drops the cache of status 2, "noe" and "onlye" go by the event type, "nof" and "onlyf"
  // by the found date. "nop" leaves nothing, neither caches nor waypoints.
  struct Case {
    std::string words;
    std::vector<std::string> caches, wpts;
  } cases[] = {
      {"", {"GCA1", "GCA2", "GCE1", "GCF1"}, {"GCA1/w", "GCE1/w", "GCF1/w"}},
      {"nop,noa", {}, {}},
      {"noa", {"GCA1", "GCE1", "GCF1"}, {"GCA1/w", "GCE1/w", "GCF1/w"}},
      {"onlye", {"GCE1"}, {"GCE1/w"}},
      {"noe", {"GCA1", "GCA2", "GCF1"}, {"GCA1/w", "GCF1/w"}},
      {"nof", {"GCA1", "GCA2", "GCE1"}, {"GCA1/w", "GCE1/w"}},
      {"onlyf", {"GCF1"}, {"GCF1/w"}},
  };
  for (const Case& c : cases) {
    // With no words the query ends in a comma, which must read as no filter.
    const ojson a = box("50,14,50.1,14.1," + c.words);
    EXPECT_EQ(ids(a["cache"]), c.caches) << c.words;
    EXPECT_EQ(ids(a["wpt"]), c.wpts) << c.words;
  }

  // "onlyl": the count is the list's, and only listed points show, marked "l".
  s.host.keys = std::set<int64_t>(listed.begin(), listed.end());
  s.host.keys.insert(active);
  s.host.keys.erase(listed.back());
  s.host.keys.insert(event);
  // A listed waypoint is named by its prefix and its cache's code without the first two letters:
  // PK and GCE1 give PKE1.
  s.host.waypoints = {"PKE1"};
  ojson a = box("39,9,51,15,onlyl");
  EXPECT_EQ(a["count"], 201);
  EXPECT_EQ(a["cache"].size(), 201u);
  for (const auto& c : a["cache"])
    EXPECT_EQ(c["l"], 1);
  // GCA1 is listed too, yet its parking area is not shown: a listed cache does not bring its
  // waypoints into the list.
  EXPECT_EQ(ids(a["wpt"]), (std::vector<std::string>{"GCE1/w"}));
  // A waypoint the list keeps by its cache and key counts as listed too.
  s.host.waypoints.clear();
  // Here the waypoint is known by the cache's code and its own row key, with the set of names left
  // empty.
  s.host.keptWaypoints = {{"GCE1", parkingE1}};
  EXPECT_EQ(ids(box("39,9,51,15,onlyl")["wpt"]), (std::vector<std::string>{"GCE1/w"}));
  // Without the filter word all four caches come back, and the mark tells the listed ones apart.
  a = box("50,14,50.1,14.1");
  for (const auto& c : a["cache"])
    EXPECT_EQ(c["l"], c["id"] == "GCA1" || c["id"] == "GCE1" ? 1 : 0) << c["id"];
}

// The box answer byte for byte as the handler wrote it before its rows were written in place: stored texts in
// every form (plain decimals, trailing zeros, exponents, leading zeros, spaces, empty, NULL, real and integer
// columns) and texts that need escaping.
TEST_F(MapDataTest, BoxAnswerKeepsItsBytes) {
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  const char* xs[] = {
      "50.1", "50.10", "5E1", "050.2", " 50.3", "-0.5", "0.00001", "1234567890123456", "50.123456789012345",
      "",     "50",    "0.1", "50,4",  "abc"};
  int i = 0;
  for (const char* x : xs) {
    const std::string id = "GC" + std::to_string(100 + i);
    // The tree gets ordinary positions near 50 N 14 E, and the update below changes the table
    // alone. So each row stays in the box, even where its text is empty or no number at all.
    m.cache(id, 50.0 + i * 0.001, 14.0, i % 2 ? "Event \"Cache\"/\x01" : "Traditional Cache", i % 3, i * 7);
    m.db.ParamsClear();
    m.db.AddParamText(":x", x);
    m.db.AddParamText(":id", id);
    // One text goes into three columns, which are not written alike: 1234567890123456 becomes
    // 1.23456789012346E15 as x, cut to 15 digits, but keeps all its digits as "us" and "df". Texts
    // that are no number, such as "50,4", give 0.
    m.db.ExecSQL("UPDATE geocache SET x = :x, userstatus = :x, dtfound = :x WHERE id = :id");
    // Odd rows get a final waypoint, which is why "fi" alternates between 0 and 1 in the expected
    // text.
    m.wpt(id, "F" + std::to_string(i), 50.0 + i * 0.001, 14.001, i % 2 ? "Final Location" : "Parking \\Area");
    ++i;
  }
  m.db.ExecSQL("UPDATE geocache SET y = 14.25, userstatus = NULL WHERE id = 'GC101'");
  // A y of 7 lies outside the box asked for, yet the row is listed: the tree decides what is
  // inside and the table gives the value written. The found date of 3.5 stays whole with the cache
  // and becomes 3 with its waypoint.
  m.db.ExecSQL("UPDATE geocache SET y = 7, dtfound = 3.5 WHERE id = 'GC102'");
  // NULL is written as 0, and the huge x as 1E300 without harm to the row's place in the box.
  m.db.ExecSQL("UPDATE waypoint SET x = 1e300, flag = NULL WHERE id = 'GC103'");
  m.db.ExecSQL("UPDATE waypoint SET y = '14.0010', flag = '2.50' WHERE id = 'GC104'");
  m.done();
  // Keys 1 and 3 mark GC100 and GC102 as listed; F4104 is prefix F4 with the code GC104 and marks
  // the fifth waypoint.
  s.host.keys = {1, 3};
  s.host.waypoints = {"F4104"};
  std::string out;
  AjaxBox(out, "49,13,51,15");
  // The expected text also fixes the layout: CRLF line ends, rows by rising key, no comma after
  // the last row, and slashes, quotes and control characters escaped.
  const char* before =
      "{\r\n"
      " \"count\": 14,\r\n"
      " \"cache\": [\r\n"
      "  { \"k\": 1, \"id\": \"GC100\", \"x\": 50.1, \"y\": 14, \"t\": \"Traditional Cache\", \"cs\": 0, "
      "\"us\": 50.1, \"df\": 50.1, \"l\": 1, \"fi\": 0},\r\n"
      "  { \"k\": 2, \"id\": \"GC101\", \"x\": 50.1, \"y\": 14.25, \"t\": \"Event \\\"Cache\\\"\\/\\u0001\", "
      "\"cs\": 1, \"us\": 0, \"df\": 50.1, \"l\": 0, \"fi\": 1},\r\n"
      "  { \"k\": 3, \"id\": \"GC102\", \"x\": 50, \"y\": 7, \"t\": \"Traditional Cache\", \"cs\": 2, "
      "\"us\": 50, \"df\": 3.5, \"l\": 1, \"fi\": 0},\r\n"
      "  { \"k\": 4, \"id\": \"GC103\", \"x\": 50.2, \"y\": 14, \"t\": \"Event \\\"Cache\\\"\\/\\u0001\", "
      "\"cs\": 0, \"us\": 50.2, \"df\": 50.2, \"l\": 0, \"fi\": 1},\r\n"
      "  { \"k\": 5, \"id\": \"GC104\", \"x\": 50.3, \"y\": 14, \"t\": \"Traditional Cache\", \"cs\": 1, "
      "\"us\": 50.3, \"df\": 50.3, \"l\": 0, \"fi\": 0},\r\n"
      "  { \"k\": 6, \"id\": \"GC105\", \"x\": -0.5, \"y\": 14, \"t\": \"Event \\\"Cache\\\"\\/\\u0001\", "
      "\"cs\": 2, \"us\": -0.5, \"df\": -0.5, \"l\": 0, \"fi\": 1},\r\n"
      "  { \"k\": 7, \"id\": \"GC106\", \"x\": 1E-5, \"y\": 14, \"t\": \"Traditional Cache\", \"cs\": 0, "
      "\"us\": 1E-5, \"df\": 1E-5, \"l\": 0, \"fi\": 0},\r\n"
      "  { \"k\": 8, \"id\": \"GC107\", \"x\": 1.23456789012346E15, \"y\": 14, \"t\": \"Event "
      "\\\"Cache\\\"\\/\\u0001\", \"cs\": 1, \"us\": 1234567890123456, \"df\": 1234567890123456, \"l\": 0, "
      "\"fi\": 1},\r\n"
      "  { \"k\": 9, \"id\": \"GC108\", \"x\": 50.1234567890123, \"y\": 14, \"t\": \"Traditional Cache\", "
      "\"cs\": 2, \"us\": 50.1234567890123, \"df\": 50.1234567890123, \"l\": 0, \"fi\": 0},\r\n"
      "  { \"k\": 10, \"id\": \"GC109\", \"x\": 0, \"y\": 14, \"t\": \"Event \\\"Cache\\\"\\/\\u0001\", "
      "\"cs\": 0, \"us\": 0, \"df\": 0, \"l\": 0, \"fi\": 1},\r\n"
      "  { \"k\": 11, \"id\": \"GC110\", \"x\": 50, \"y\": 14, \"t\": \"Traditional Cache\", \"cs\": 1, "
      "\"us\": 50, \"df\": 50, \"l\": 0, \"fi\": 0},\r\n"
      "  { \"k\": 12, \"id\": \"GC111\", \"x\": 0.1, \"y\": 14, \"t\": \"Event \\\"Cache\\\"\\/\\u0001\", "
      "\"cs\": 2, \"us\": 0.1, \"df\": 0.1, \"l\": 0, \"fi\": 1},\r\n"
      "  { \"k\": 13, \"id\": \"GC112\", \"x\": 0, \"y\": 14, \"t\": \"Traditional Cache\", \"cs\": 0, "
      "\"us\": 0, \"df\": 0, \"l\": 0, \"fi\": 0},\r\n"
      "  { \"k\": 14, \"id\": \"GC113\", \"x\": 0, \"y\": 14, \"t\": \"Event \\\"Cache\\\"\\/\\u0001\", "
      "\"cs\": 1, \"us\": 0, \"df\": 0, \"l\": 0, \"fi\": 1}\r\n"
      " ],\r\n"
      " \"wpt\": [\r\n"
      "  { \"k\": 1, \"id\": \"GC100\", \"x\": 50, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": 1, "
      "\"cs\": 0, \"l\": 0, \"df\": 50},\r\n"
      "  { \"k\": 2, \"id\": \"GC101\", \"x\": 50.001, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 1, "
      "\"cs\": 1, \"l\": 0, \"df\": 50},\r\n"
      "  { \"k\": 3, \"id\": \"GC102\", \"x\": 50.002, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": 1, "
      "\"cs\": 2, \"l\": 0, \"df\": 3},\r\n"
      "  { \"k\": 4, \"id\": \"GC103\", \"x\": 1E300, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 0, "
      "\"cs\": 0, \"l\": 0, \"df\": 50},\r\n"
      "  { \"k\": 5, \"id\": \"GC104\", \"x\": 50.004, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": "
      "2.5, \"cs\": 1, \"l\": 1, \"df\": 50},\r\n"
      "  { \"k\": 6, \"id\": \"GC105\", \"x\": 50.005, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 1, "
      "\"cs\": 2, \"l\": 0, \"df\": 0},\r\n"
      "  { \"k\": 7, \"id\": \"GC106\", \"x\": 50.006, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": 1, "
      "\"cs\": 0, \"l\": 0, \"df\": 0},\r\n"
      "  { \"k\": 8, \"id\": \"GC107\", \"x\": 50.007, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 1, "
      "\"cs\": 1, \"l\": 0, \"df\": 1234567890123456},\r\n"
      "  { \"k\": 9, \"id\": \"GC108\", \"x\": 50.008, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": 1, "
      "\"cs\": 2, \"l\": 0, \"df\": 50},\r\n"
      "  { \"k\": 10, \"id\": \"GC109\", \"x\": 50.009, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 1, "
      "\"cs\": 0, \"l\": 0, \"df\": 0},\r\n"
      "  { \"k\": 11, \"id\": \"GC110\", \"x\": 50.01, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": 1, "
      "\"cs\": 1, \"l\": 0, \"df\": 50},\r\n"
      "  { \"k\": 12, \"id\": \"GC111\", \"x\": 50.011, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 1, "
      "\"cs\": 2, \"l\": 0, \"df\": 0},\r\n"
      "  { \"k\": 13, \"id\": \"GC112\", \"x\": 50.012, \"y\": 14.001, \"t\": \"Parking \\\\Area\", \"f\": "
      "1, \"cs\": 0, \"l\": 0, \"df\": 0},\r\n"
      "  { \"k\": 14, \"id\": \"GC113\", \"x\": 50.013, \"y\": 14.001, \"t\": \"Final Location\", \"f\": 1, "
      "\"cs\": 1, \"l\": 0, \"df\": 0}\r\n"
      " ]\r\n"
      "}\r\n";
  EXPECT_EQ(out, before);
}

// Codes stored twice, finals without coordinates, several finals, a waypoint without its cache: the
// answer's marks against the statements the handler ran before (grouped joins), run here on the same file.
TEST_F(MapDataTest, BoxMarksMatchTheGroupedJoins) {
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  // Keys follow the order of these calls: 1 to 3 for the three rows of GCD, 4 for GCF, 5 for GCZ
  // and 6 for GCX.
  m.cache("GCD", 50.01, 14.01, "Traditional Cache", 1, 11);
  m.cache("GCD", 50.02, 14.02, "Event Cache", 2, 22);
  m.cache("GCD", 10, 10, "Traditional Cache", 0, 33);  // outside the box
  m.cache("GCF", 50.03, 14.03);
  m.cache("GCZ", 50.04, 14.04);
  m.cache("GCX", 50.05, 14.05);
  m.wpt("GCD", "P1", 50.011, 14.011, "Parking Area");
  m.wpt("GCD", "F1", 10.1, 10.1, "Final Location");  // outside the box, still marks its cache
  m.wpt("GCF", "F1", 50.031, 14.031, "Final Location");
  m.wpt("GCF", "F2", 50.032, 14.032, "Final Stage");
  m.wpt("GCZ", "F1", 50.041, 14.041, "Final Location");
  // The type is compared with its case, so this one does not count as a final.
  m.wpt("GCX", "F1", 50.051, 14.051, "final location");
  // No cache has this code; the waypoint must still be listed, with 0 for status and found date.
  m.wpt("GCNONE", "P1", 50.06, 14.06, "Parking Area");
  // Both coordinates read as zero, which means none are known, so this final does not mark its
  // cache.
  m.db.ExecSQL("UPDATE waypoint SET x = '0', y = '0.0' WHERE id = 'GCZ'");
  // One zero is not enough to count as missing: the rule needs both to be zero.
  m.db.ExecSQL("UPDATE waypoint SET x = 0 WHERE id = 'GCF' AND prefixid = 'F2'");
  m.done();
  const std::string area = " minX>=50 AND maxX<=50.1 AND minY>=14 AND maxY<=14.1";
  std::vector<std::string> caches, wpts;
  // The join yields a row for each final of a cache; grouping by key folds them into one, so two
  // finals still give one line. max() is NULL where no final matched, which makes the mark 0.
  m.db.GetTableStrings(
      "SELECT g.key || ' ' || (max(w.wpttype) IS NOT NULL) FROM geocache g LEFT JOIN waypoint w ON w.id = "
      "g.id AND substr(w.wpttype, 1, 5) = 'Final' AND (CAST(w.x AS REAL) <> 0 OR CAST(w.y AS REAL) <> 0) "
      "WHERE g.key IN (SELECT key FROM coord_index WHERE" +
          area + ") GROUP BY g.key",
      caches);
  // A waypoint of GCD joins three caches of that code and is folded into one line; the handler has
  // to settle on the same cache's status and date.
  m.db.GetTableStrings(
      "SELECT w.key || ' ' || ifnull(g.cachestatus, 0) || ' ' || ifnull(g.dtfound, 0) FROM waypoint w LEFT "
      "JOIN geocache g ON g.id = w.id WHERE w.key IN (SELECT key FROM wpt_coord_index WHERE" +
          area + ") GROUP BY w.key",
      wpts);
  const ojson a = box("50,14,50.1,14.1");
  std::vector<std::string> gotCaches, gotWpts;
  // Built in the form the statements give, key and values parted by spaces, so rows, values and
  // order are compared at once.
  for (const auto& c : a["cache"])
    gotCaches.push_back(std::to_string(c["k"].get<int64_t>()) + " " + std::to_string(c["fi"].get<int>()));
  for (const auto& w : a["wpt"])
    gotWpts.push_back(std::to_string(w["k"].get<int64_t>()) + " " + std::to_string(w["cs"].get<int>()) + " " +
                      std::to_string(w["df"].get<int64_t>()));
  EXPECT_EQ(gotCaches, caches);
  EXPECT_EQ(gotWpts, wpts);
  // Written out as well, so that the test does not rest on the statement alone. Key 3 is missing
  // because it lies outside the box; 1 and 2 are marked by a final that is outside it.
  EXPECT_EQ(gotCaches, (std::vector<std::string>{"1 1", "2 1", "4 1", "5 0", "6 0"}));
}

// The handlers keep their connection between answers: it sees what the program writes, and another file
// once the database is replaced, renamed or switched.
TEST_F(MapDataTest, KeptConnectionFollowsTheDatabase) {
  // Each file gets caches of other codes, so the codes in an answer tell which file it was read
  // from.
  std::filesystem::create_directories(DataDir());
  const std::string area = "49,13,51,15";
  auto ids = [&] {
    std::vector<std::string> v;
    const ojson a = box(area);
    for (const auto& c : a["cache"])
      v.push_back(c["id"].get<std::string>());
    return v;
  };
  auto fileOf = [](const std::string& name) { return (std::filesystem::path(DataDir()) / name).string(); };
  {
    MapDb m(dbFile());
    m.cache("GC1", 50.01, 14.01);
    m.done();
    // The writer is still open here: the handlers must see its commits, first this one and then
    // the next, through the connection they already hold.
    EXPECT_EQ(ids(), (std::vector<std::string>{"GC1"}));
    // done() has ended the transaction of the constructor, and the COMMIT of the next done() needs
    // a new one.
    m.db.ExecSQL("BEGIN");
    m.cache("GC2", 50.02, 14.02);
    m.done();
    EXPECT_EQ(ids(), (std::vector<std::string>{"GC1", "GC2"}));
  }
  // An open connection follows the file through a rename, so going on with it would give GC1 and
  // GC2 where the new file holds GC3.
  std::filesystem::rename(dbFile(), fileOf("old.db3"));
  {
    MapDb m(dbFile());
    m.cache("GC3", 50.03, 14.03);
    m.done();
  }
  EXPECT_EQ(ids(), (std::vector<std::string>{"GC3"}));
  std::string out;
  // Both files have a row with key 1, so the code in the answer shows that this handler changed
  // files as well.
  AjaxPoint(out, "1");
  EXPECT_EQ(ojson::parse(out)["id"], "GC3");
  // The name goes without its extension and leads to old.db3.
  CurrentDBName() = "old";
  EXPECT_EQ(ids(), (std::vector<std::string>{"GC1", "GC2"}));
  AjaxPoint(out, "1");
  EXPECT_EQ(ojson::parse(out)["id"], "GC1");
  // On the platform's file systems a deleted file stays readable to those who hold it open; the
  // answer must be empty all the same.
  std::filesystem::remove(fileOf("old.db3"));
  AjaxBox(out, area);
  EXPECT_EQ(out, "");
  // The same name again after the file went: the new file, not the one the connection still holds.
  {
    MapDb m(fileOf("old.db3"));
    m.cache("GC4", 50.04, 14.04);
    m.done();
  }
  EXPECT_EQ(ids(), (std::vector<std::string>{"GC4"}));
  // Dropping the kept connections must not be noticed from outside: the next answer opens the file
  // again.
  ReleaseMapConnections();
  EXPECT_EQ(ids(), (std::vector<std::string>{"GC4"}));
}

// Stored decimal texts of every length are written as reading and printing them again gives.
TEST_F(MapDataTest, BoxNumbersMatchTheGeneralForm) {
  // 4015 caches at one spot, few enough for the full list, which writes x from the stored text.
  // Each text must come out as the general conversion, text to number and back, would write it.
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  // A fixed seed, so a failure can be repeated with the same texts.
  std::mt19937 rnd(55);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t = rnd() % 4 ? "" : "-";
    t += std::to_string(rnd() % 4 == 0 ? 0 : rnd() % (rnd() % 2 ? 100 : 100000000));
    // Up to 18 digits after the point, more than a double can hold, so rounding is tested as well
    // as plain copying.
    const int frac = int(rnd() % 19);
    if (frac)
      t += ".";
    for (int d = 0; d < frac; ++d)
      t += char('0' + rnd() % 10);
    texts.push_back(t);
    m.cache("GC" + std::to_string(i), 50, 14);
  }
  // Fixed places: trailing zeros of the fraction, down to none of it, and texts that only look alike.
  std::vector<std::string> padded = {"17.389340", "50.0",    "-0.0",
                                     "0.0",       "100.000", ".0",
                                     "0.10",      "-.0",     "1234567890123450.0",
                                     "-12.000",   "0.0500",  "123456789012345.0",
                                     "5.",        "00.10",   "1e5.0"};
  for (int i = 0; i < 1000; ++i) {
    std::string t = (rnd() % 4 ? "" : "-") + std::to_string(rnd() % (rnd() % 2 ? 100 : 100000000)) + ".";
    for (int d = int(rnd() % 12); d > 0; --d)
      t += char('0' + rnd() % 10);
    // Ends in one to three zeros, after a fraction of up to 11 digits that may also be empty, as
    // in "42.0".
    padded.push_back(t + std::string(1 + rnd() % 3, '0'));
  }
  for (const std::string& t : padded) {
    texts.push_back(t);
    m.cache("GC" + std::to_string(texts.size()), 50, 14);
  }
  // Text i belongs to key i + 1, as the caches were added in the order of the texts. The position
  // tree keeps 50 and 14, so each row is still found.
  for (size_t i = 0; i < texts.size(); ++i) {
    m.db.ParamsClear();
    m.db.AddParamText(":x", texts[i]);
    m.db.AddParamInt(":k", int64_t(i + 1));
    m.db.ExecSQL("UPDATE geocache SET x = :x WHERE key = :k");
  }
  m.done();
  std::string out;
  AjaxBox(out, "49,13,51,15");
  size_t at = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The answer lists rows by key, so searching on from the last hit keeps text and row in step.
    at = out.find("\"x\": ", at);
    ASSERT_NE(at, std::string::npos);
    at += 5;
    const std::string expected = fltostr(strtofl(texts[i]));
    // Takes one character more than the number and expects the comma there; otherwise 50.12 would
    // pass for an expected 50.1.
    EXPECT_EQ(out.substr(at, expected.size() + 1), expected + ",") << texts[i];
  }
}

// A position tree the direct walk does not read (here one with a column of its own) is read by SQLite's
// statement: the same heat list.
TEST_F(MapDataTest, HeatListOfATreeLeftToTheStatementIsTheSame) {
  std::filesystem::create_directories(DataDir());
  std::string answers[2];
  for (int i = 0; i < 2; ++i) {
    std::filesystem::remove(dbFile());
    {
      MapDb m(dbFile());
      // The first round keeps the tree of the schema, the second replaces it while it is still
      // empty.
      if (i == 1) {
        m.db.ExecSQL("DROP TABLE coord_index");
        m.db.ExecSQL("CREATE VIRTUAL TABLE coord_index USING rtree(key, minX, maxX, minY, maxY, +note)");
      }
      // The same seed in both rounds gives the same 6000 positions, enough to pass the 5000 above
      // which the heat list is sent.
      std::mt19937 rnd(3);
      for (int n = 0; n < 6000; ++n)
        m.cache("GC" + std::to_string(n), 40 + 20.0 * rnd() / rnd.max(), 30.0 * rnd() / rnd.max());
      m.done();
    }
    AjaxBox(answers[i], "40,0,60,30");
  }
  // Makes sure there is a list at all, since two empty answers would also be equal.
  EXPECT_NE(answers[0].find("\"count\": 6000,"), std::string::npos);
  EXPECT_EQ(answers[0], answers[1]);
}

// The heat list's values against SQLite's own text of the stored reals, cut as the list cuts it; the count
// against count(*), also with a filter word.
TEST_F(MapDataTest, HeatValuesAreSQLiteTextsCut) {
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  std::mt19937 rnd(56);
  // Values at the edges of the cut to eight characters: whole numbers, seven and eight digits
  // before the point, a sign that takes up a place, and sizes that SQLite writes with an exponent.
  const double fixed[] = {50,        50.5,       -0.5, 0.25, 1234567.5, -1234567.25,
                          9999999.9, 12345678.9, 1e-5, 2e20, -7.25};
  for (int i = 0; i < 6000; ++i) {
    double x, y;
    if (i < int(std::size(fixed))) {
      x = fixed[i];
      y = -fixed[i];
    } else {
      // Three ranges in turn, up to 180, 1 and ten million either way, so that the cut falls at
      // different places of the number.
      const double scale = i % 3 == 0 ? 180 : i % 3 == 1 ? 1 : 1e7;
      x = (double(rnd()) / rnd.max() - 0.5) * 2 * scale;
      y = (double(rnd()) / rnd.max() - 0.5) * 2 * scale;
    }
    m.cache("GC" + std::to_string(i), x, y);
  }
  m.done();
  std::vector<std::string> expected;
  // Builds the lines of the list in SQL: eight characters of the text, without a point left at the
  // end, so 1234567.5 becomes 1234567. The row order is the statement's own, and the answer has to
  // follow it. An E stands for numbers with an exponent.
  m.db.GetTableStrings(
      "SELECT '  [' || CASE WHEN instr(lower(CAST(minX AS TEXT)), 'e') THEN 'E' ELSE "
      "rtrim(substr(CAST(minX AS TEXT), 1, 8), '.') END || ', ' || CASE WHEN instr(lower(CAST(minY AS "
      "TEXT)), "
      "'e') THEN 'E' ELSE rtrim(substr(CAST(minY AS TEXT), 1, 8), '.') END || ']' FROM coord_index WHERE "
      "minX >= -1e30 AND maxX <= 1e30 AND minY >= -1e30 AND maxY <= 1e30",
      expected);
  // No cache here is an event, so the filter word removes nothing and both rounds must give the
  // same list.
  for (const char* words : {"", ",noe"}) {
    // The memory of an earlier large answer, as the server gives it back for the next.
    KeepAnswerBuffer(std::string(size_t(2) << 20, 'x'));
    std::string out;
    AjaxBox(out, std::string("-1e30,-1e30,1e30,1e30") + words);
    const ojson a = ojson::parse(out);
    EXPECT_EQ(a["count"], 6000);
    const std::string head = "{\r\n \"count\": 6000,\r\n \"heat\": [\r\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    size_t at = head.size();
    for (size_t n = 0; n < expected.size(); ++n) {
      const size_t end = out.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      std::string got = out.substr(at, end - at);
      // Rows are parted by commas and the last has none; one found there stays in the text and
      // fails the comparison.
      if (n + 1 < expected.size() && !got.empty() && got.back() == ',')
        got.pop_back();
      // Rows with an exponent are passed over here, as the statement does not say how those are
      // cut; the parse above still requires them to be valid JSON.
      if (expected[n].find('E') == std::string::npos) {
        EXPECT_EQ(got, expected[n]) << n;
      }
      at = end + 2;
    }
    EXPECT_EQ(out.substr(at), " ]\r\n}\r\n");
  }
}

// One cache with quotes, a backslash, a line break and a tag in its name goes through the handlers
// for single points. Parsing must give the texts back unchanged, and the members must come in a
// fixed order.
TEST_F(MapDataTest, PointAnswersAreValidJsonInTheirOrder) {
  std::filesystem::create_directories(DataDir());
  MapDb m(dbFile());
  const int64_t gc = m.cache("GC1", 50, 14, "Tradi\"tional", 0, 0, "Name \"quoted\"\\\n</b>");
  const int64_t oc = m.cache("OC1", 50, 14);
  const int64_t w = m.wpt("GC1", "S1", 50, 14, "Stage");
  m.wpt("GC1", "FN", 50.1, 14.1, "Final Location");
  m.db.ExecSQL("INSERT INTO geolist (id, hint) VALUES ('GC1', 'under \"stone\"')");
  m.db.ExecSQL("UPDATE geocache SET userstatus = NULL WHERE id = 'GC1'");
  m.done();
  std::string out;
  AjaxPointInfo(out, std::to_string(gc));
  ojson a = ojson::parse(out);
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"id", "df", "name", "author", "t", "cachesize", "diff",
                                                 "terr", "cs", "dthidden"}));
  EXPECT_EQ(a["name"], "Name \"quoted\"\\\n</b>");
  EXPECT_EQ(a["t"], "Tradi\"tional");
  EXPECT_EQ(a["author"], "Au \"thor\"");
  EXPECT_EQ(a["dthidden"], 45000);
  AjaxPoint(out, std::to_string(gc));
  a = ojson::parse(out);
  // The fuller answer ends with a web address for the GC code; the OC code below gets none.
  EXPECT_EQ(keysOf(a).back(), "url");
  EXPECT_EQ(a["hint"], "under \"stone\"");
  // Looked for in the raw text, because parsing would undo the escaped slashes.
  EXPECT_NE(out.find("https:\\/\\/coord.info\\/GC1"), std::string::npos);
  AjaxPoint(out, std::to_string(oc));
  EXPECT_FALSE(ojson::parse(out).contains("url"));
  AjaxPointInfo(out, "999");
  // A key that is not there gives an empty object, unlike a missing database, which gives no text
  // at all.
  EXPECT_EQ(out, "{\r\n}\r\n");

  AjaxWptInfo(out, std::to_string(w));
  a = ojson::parse(out);
  EXPECT_EQ(keysOf(a), (std::vector<std::string>{"id", "name", "prefixid", "t", "cmt", "comment", "flag",
                                                 "gcname", "cs", "author", "dthidden"}));
  EXPECT_EQ(a["cmt"], "line1\nline2");
  // The waypoint's answer has the date as a string, where the cache's answer above has it as a
  // number.
  EXPECT_EQ(a["dthidden"], "45000");
  AjaxWpt(out, std::to_string(w));
  a = ojson::parse(out);
  EXPECT_EQ(keysOf(a),
            (std::vector<std::string>{"id", "name", "prefixid", "t", "cachesize", "diff", "terr", "cmt",
                                      "comment", "flag", "gcname", "author", "dthidden", "cs", "url"}));

  // Asked by code and not by key: gives the cache with its waypoints, whose objects lack the list
  // mark that a box answer has.
  AjaxSibling(out, "GC1");
  a = ojson::parse(out);
  EXPECT_EQ(keysOf(a["cache"]),
            (std::vector<std::string>{"k", "id", "x", "y", "t", "cs", "us", "df", "l", "fi"}));
  EXPECT_EQ(a["cache"]["fi"], 1);
  EXPECT_EQ(a["cache"]["us"], 0);  // an empty column writes 0
  ASSERT_EQ(a["wpt"].size(), 2u);
  EXPECT_EQ(a["wpt"][0]["t"], "Final Location");  // ordered by prefix
  EXPECT_EQ(keysOf(a["wpt"][0]), (std::vector<std::string>{"k", "id", "x", "y", "t", "f", "cs", "df"}));
  AjaxSibling(out, "GCNONE");
  a = ojson::parse(out);
  // An unknown code still gives both members, null for the cache and an empty list for the
  // waypoints.
  EXPECT_TRUE(a["cache"].is_null());
  EXPECT_TRUE(a["wpt"].empty());
}

// No file is created here. The answer is filled before each call, so a handler that returned early
// without emptying it would be caught.
TEST_F(MapDataTest, WithoutDatabaseEveryAnswerIsEmpty) {
  std::string out = "x";
  for (auto fn : {AjaxBox, AjaxPointInfo, AjaxPoint, AjaxWptInfo, AjaxWpt, AjaxSibling}) {
    out = "x";
    fn(out, "1,2,3,4");
    EXPECT_EQ(out, "");
  }
}

TEST_F(MapDataTest, ProxyFetchesOnlyWebAddressesAndPassesTheirType) {
  test::LoopbackHttpServer tiles;
  tiles.server().Get("/t/1.png", [](const httplib::Request& req, httplib::Response& res) {
    // Sends the Referer it received back in the body, so the test can see what the proxy put into
    // its request.
    res.set_content("PNGDATA" + req.get_header_value("Referer"), "image/png");
  });
  tiles.start();
  TConfigRec rec;
  rec.NoDown = true;
  // Declared after the record it points to, and so gone before it.
  ScopedConfigRec config(&rec);  // loopback addresses stay allowed while offline
  std::string out, type;
  AjaxProxy(out, type, tiles.url("/t/1.png"));
  EXPECT_EQ(type, "image/png");
  EXPECT_EQ(out, "PNGDATA" + GetReferer(tiles.url("/t/1.png")));
  // A failed fetch gives an empty body and plain text as its type, so the type of the earlier
  // picture does not linger.
  AjaxProxy(out, type, tiles.url("/t/404.png"));
  EXPECT_EQ(out, "");
  EXPECT_EQ(type, "text/plain");
  // The file exists and could be read, so the empty answer below comes from its kind of address
  // and not from a missing file.
  s.env.writeFile("f.txt", "local");
  AjaxProxy(out, type, "file://" + s.env.path("f.txt").string());
  EXPECT_EQ(out, "");
  AjaxProxy(out, type, "https://tile.example.com/1.png");  // offline: not asked at all
  EXPECT_EQ(out, "");
}

// The referer keeps scheme, host and port, without outer spaces. The host of four labels loses its
// first, while localhost stays whole. In decoding, a plus sign stays as it is, and so does a
// percent sign without two hex digits after it.
TEST(MapDataNames, RefererAndDecoding) {
  EXPECT_EQ(GetReferer(" https://a.tile.example.com/1/2/3.png "), "https://tile.example.com/");
  EXPECT_EQ(GetReferer("http://localhost:8080/x"), "http://localhost:8080/");
  EXPECT_EQ(PercentDecode("http%3A%2F%2Fx%2Fa%20b+c%zz%4"), "http://x/a b+c%zz%4");
}

}  // namespace
}  // namespace hx
