// Small scripts against the program's classes: what compiles, what they read and what reaches the database.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/pluginservices.h"
#include "core/geo/geo.h"
#include "core/net/http.h"
#include "core/net/netservices.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/host/geopoly.h"
#include "scripting/host/geoscript.h"
#include "tests/scripting/host/scriptapi_fixture.h"
#include "tests/support/loopback.h"

namespace hx::test {
namespace {

// One row of a script table. runAll hands vars, statements and uses to body() and compares the
// outcome with expect. The fields are bare pointers, so a script text put together at run time has
// to live in a named std::string until runAll returns.
struct ScriptCase {
  const char* what;
  const char* vars;
  const char* statements;
  const char* expect;  // exact, or "~" and a part of the outcome
  // Text for the script's uses clause, with its own semicolon and line end, such as "uses
  // SimpleJSON;\n". Rows that leave it out get an empty clause, which is also how a row shows that
  // a type is unknown without its unit.
  const char* uses = "";
};

// Uses EXPECT checks, so a failing row doesn't stop the rows after it. A "~" row should name
// enough of the message to tell the stages apart: "~COMPILE: " wants a refusal by the compiler,
// "~ERROR: " a script that compiled and then failed while running.
void expectOutcome(const ScriptCase& c, const std::string& got) {
  const std::string want = c.expect;
  // An empty expectation is valid: want[0] on an empty std::string reads the terminating zero, so
  // the comparison is the exact one and the script has to return an empty text.
  if (want[0] == '~')
    EXPECT_NE(std::string::npos, got.find(want.substr(1))) << c.what << ": " << got;
  else
    EXPECT_EQ(want, got) << c.what;
}

// Gives each test a database with one cache, GC1AAA, and two waypoints, a parking place and a
// final. The rows and the direct queries below count on exactly these records, so another record
// here changes expected counts such as "2 Final Parking" or "GC1AAA First eof 1".
class ScriptApiCases : public ScriptApiTest {
 protected:
  // The positions differ on purpose: the cache is at 50.1 14.2, the parking at 50.2 14.3 and the
  // final at 50.3 14.4, so a result shows which of the three was read.
  void SetUp() override {
    TGeo g;
    g.SetID("GC1AAA");
    // SetDefault fills in name, grades, type and size, so the values meant to differ from the
    // defaults are set after it.
    g.SetDefault();
    g.SetName("First");
    g.SetLat("50.1");
    g.SetLon("14.2");
    // Half grades, because they have letters: 2.5 reads as B and 4.5 as D, which gives the "BD"
    // expected from DiffID and TerrID.
    g.SetDifficulty("2.5");
    g.SetTerrain("4.5");
    g.Save();
    TWpt w;
    w.SetParentID("GC1AAA");
    w.SetDefault();
    w.SetName("Parking");
    // The prefix and the cache code without its first two characters make up the waypoint's ID: PK
    // and GC1AAA give PK1AAA, the ID a later script loads.
    w.SetPrefixID("PK");
    w.SetWptType("Parking Area");
    w.SetLat("50.2");
    w.SetLon("14.3");
    w.Save();
    // Sets just the position and keeps the default name Final, type Final Location and prefix FI,
    // so this record is the cache's final with the ID FI1AAA. It is saved after the parking yet
    // comes first in the Waypoints list, where scripts read it as item 0.
    TWpt f;
    f.SetParentID("GC1AAA");
    f.SetDefault();
    f.SetLat("50.3");
    f.SetLon("14.4");
    f.Save();
  }
  // Runs each row as a script of its own, but against the same database and data folder, so what
  // one row writes is still there for the next. The order of rows matters wherever one of them
  // changes or drops something.
  void runAll(std::initializer_list<ScriptCase> cases) {
    for (const ScriptCase& c : cases) {
      SCOPED_TRACE(c.what);
      expectOutcome(c, body(c.vars, c.statements, c.uses));
    }
  }
};

// Members kept from scripts fail at compile time as unknown identifiers, while a bad index fails
// only when the line runs, with the index in the message. The coordinates row shows that LatNum,
// Lat, CoordX and CoordXNum are views of one value: setting CoordX to 49.25 changes LatNum too,
// and the unreadable text 'north' makes the number 0. An unknown code leaves the ID in place but
// the Key at 0, which is how a script can tell that nothing was loaded.
TEST_F(ScriptApiCases, WhatScriptsMayNameAndWhatTheyRead) {
  runAll({
      {"a cache loads by code", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); Result := g.Name; g.Free;", "First"},
      {"Node not offered", "g: TGeo", "g := TGeo.create; g.Node := nil;", "~Unknown identifier 'Node'"},
      {"script not offered", "c: TColRec", "c := TColRec.create; c.script := nil;",
       "~Unknown identifier 'script'"},
      {"Column not offered", "l: TColList", "l := TColList.create; l.Column := 0;",
       "~Unknown identifier 'Column'"},
      {"read-only Comment", "g: TGeo", "g := TGeo.create; g.Comment := 'x';",
       "~Cannot assign to a read-only property"},
      {"waypoint lists have no Free", "g: TGeo", "g := TGeo.create; g.Waypoints.Free;",
       "~Unknown identifier 'Free'"},
      {"log lists have no Free", "g: TGeo", "g := TGeo.create; g.Logs.Free;", "~Unknown identifier 'Free'"},
      {"cache lists have no Free", "l: TGeoList", "l.Free;", "~Unknown identifier 'Free'"},
      {"a list is no TObject", "g: TGeo; o: TObject", "g := TGeo.create; o := g.Waypoints;", "~COMPILE: "},
      {"direct indexing is Items", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA');\n"
       "Result := IntToStr(g.Waypoints.Count) + ' ' + g.Waypoints[0].Name + ' ' + "
       "g.Waypoints.Items[1].Name;\n"
       "if g.Waypoints[1] <> g.Waypoints.Items[1] then Result := 'different'; g.Free;",
       "2 Final Parking"},
      {"an index past the list", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); Result := g.Waypoints[2].Name;",
       "~ERROR: Exception: List index out of bounds (2)"},
      {"a negative index", "g: TGeo", "g := TGeo.create; Result := g.Logs[-1].text;",
       "~ERROR: Exception: List index out of bounds (-1)"},
      {"Waypoints is the same object twice", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); if g.Waypoints = g.Waypoints then Result := 'same'; g.Free;",
       "same"},
      {"coordinates as text and number", "g: TGeo",
       "g := TGeo.create; g.LatNum := 50.5; Result := g.Lat; g.CoordX := '49.25'; "
       "Result := Result + ' ' + FloatToStr(g.LatNum) + ' ' + g.CoordX; g.Lat := 'north'; "
       "Result := Result + ' ' + FloatToStr(g.CoordXNum); g.Free;",
       "50.5 49.25 49.25 0"},
      {"grade letters", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); Result := g.DiffID + g.TerrID; g.Free;", "BD"},
      {"an unknown code", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC0NONE'); Result := g.ID + ' ' + IntToStr(g.Key); g.Free;",
       "GC0NONE 0"},
      {"corrected without final is Lat", "g: TGeo",
       "g := TGeo.create; g.Lat := '10.5'; Result := g.CorrectedLat; g.Free;", "10.5"},
      {"the waypoint defaults", "w: TWpt",
       "w := TWpt.create; w.SetDefault; Result := w.Name + '|' + w.WptType + '|' + w.PrefixID; w.Free;",
       "Final|Final Location|FI"},
      {"constants", "", "Result := wp_final + '|' + wp_trail;", "Final Location|Trailhead"},
      {"the parent of a waypoint", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); Result := g.Waypoints[0].ParentGeo.Name + ' ' + "
       "g.FinalWpt.ID; g.Free;",
       "First FI1AAA"},
  });
}

// Setters that refuse some input keep the former value: an author or finder given as opted out
// doesn't replace a known one, nor does the notice of unavailable content replace a log's text. In
// the grades row 1.5, 3.5 and 4.5 give A, C and D and an empty grade gives an underscore, while a
// whole grade such as 1 is its own digit. GetGeocacheKey with an unknown code returns a key above
// 0, and the same key when asked again.
TEST_F(ScriptApiCases, RecordRulesSeenFromScripts) {
  runAll({
      {"cache defaults", "g: TGeo",
       "g := TGeo.create; g.SetDefault; Result := g.Name + '|' + g.Author + '|' + g.CacheType + '|' + g.Size "
       "+ "
       "'|' + g.Difficulty + '|' + g.Terrain + '|' + g.DiffID; g.Free;",
       "Unknown|Unknown|Traditional Cache|Micro|1|1|1"},
      {"the four half grades", "g: TGeo",
       "g := TGeo.create; g.Difficulty := '1.5'; Result := g.DiffID; g.Difficulty := '3.5'; "
       "Result := Result + g.DiffID; g.Terrain := '4.5'; Result := Result + g.TerrID; g.Terrain := '';"
       "Result := Result + g.TerrID; g.Free;",
       "ACD_"},
      {"an opted-out author", "g: TGeo",
       "g := TGeo.create; g.Author := 'Real'; g.Author := 'opted-out user'; Result := g.Author; g.Free;",
       "Real"},
      {"log finder and text", "l: TGeoLog",
       "l := TGeoLog.create; l.finder := 'Finder'; l.finder := 'opted-out'; l.text := 'Story';\n"
       "l.text := 'Content unavailable. Sorry'; Result := l.finder + '|' + l.text; l.Free;",
       "Finder|Story"},
      {"a new cache's key twice", "a, b: Int64",
       "a := GetGeocacheKey('GC9NEW'); b := GetGeocacheKey('GC9NEW'); if (a > 0) and (a = b) then Result := "
       "'same';",
       "same"},
      {"no category key", "", "DelTagCategoryByKey(0); Result := 'ok';", "ok"},
      {"metadata of no name", "", "Result := '[' + MetadataRead('none') + ']';", "[]"},
      {"a point outside every polygon", "p: TGeoPolyList",
       "p := TGeoPolyList.create; p.InitEmpty('x'); Result := '[' + p.FindPolygon(50, 14) + ']' + "
       "p.CategoryName; "
       "p.free;",
       "[]x"},
      {"polygon lists cannot be assigned to TObject", "p: TGeoPolyList; o: TObject", "o := p;", "~COMPILE: "},
  });
  // Asking for the key of an unknown code has created its row, and the second request found that
  // row instead of adding another.
  EXPECT_EQ(1, value("SELECT count(*) FROM geocache WHERE id='GC9NEW'"));
}

// A reference kept by a script after its owner has gone must end in an error the script can catch,
// not in a read of freed memory. Lists and their items go with the cache or divider that owns
// them. Assigning to an index frees the item that was there and hands the new one to the list, so
// the script may no longer free it. Writing an item back to its own place must therefore not free
// it, and an item owned by another list is refused, as two owners would both free it.
TEST_F(ScriptApiCases, StaleReferencesAreRunTimeErrors) {
  // One area file makes one category, which the scripts take as d[0]. No polygon points are
  // needed, as just the category's name is read.
  env_.writeFile("data/areas/region.ini", "[PolyDivider]\nPolygons=cz\nTag=region\n");
  // A Pascal string literal with the closing slash of the folder inside the quotes, ready to be
  // put between the brackets of Init.
  const std::string areas = "'" + (data_ / "areas").string() + "/'";
  // Reads the name once while the divider lives and once after Free. The second read is the one
  // that has to fail, and its error then replaces the whole result.
  const std::string dividerFreed = "d := TGeoPolyDivider.create; d.Init(" + areas +
                                   "); p := d[0]; Result := p.CategoryName; d.Free; "
                                   "Result := Result + p.CategoryName;";
  // Here the divider itself stays alive: the second Init builds its categories anew, so p, taken
  // before it, refers to one that is gone.
  const std::string dividerInitAgain = "d := TGeoPolyDivider.create; d.Init(" + areas +
                                       "); p := d[0]; d.Init(" + areas + "); Result := p.CategoryName;";
  runAll({
      {"the lists of a freed cache", "g: TGeo; l: TWptList; o: TGeoLogList; n: TGeoList",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); l := g.Waypoints; o := g.Logs; n := g.NearGeo; g.Free;\n"
       "try Result := IntToStr(l.Count); except Result := 'w'; end;\n"
       "try Result := Result + IntToStr(o.Count); except Result := Result + 'l'; end;\n"
       "try Result := Result + IntToStr(n.Count); except Result := Result + 'n'; end;",
       "wln"},
      {"a category of a freed divider", "d: TGeoPolyDivider; p: TGeoPolyList", dividerFreed.c_str(),
       "~ERROR: Access violation"},
      {"a category of a divider read again", "d: TGeoPolyDivider; p: TGeoPolyList", dividerInitAgain.c_str(),
       "~ERROR: Access violation"},
      {"a waypoint of a freed cache", "g: TGeo; w: TWpt",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); w := g.Waypoints[0]; g.Free; Result := w.Name;",
       "~ERROR: Access violation"},
      {"a replaced waypoint", "g: TGeo; w, n: TWpt",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); w := g.Waypoints[0]; n := TWpt.create; n.Name := 'new';\n"
       "g.Waypoints[0] := n; Result := g.Waypoints[0].Name; Result := Result + w.Name;",
       "~ERROR: Access violation"},
      {"the same waypoint written back", "g: TGeo; w: TWpt",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); w := g.Waypoints[0]; g.Waypoints[0] := w; Result := w.Name; "
       "g.Free;",
       "Final"},
      {"an item of another list", "g, h: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); h := TGeo.create; h.LoadByGC('GC1AAA');\n"
       "g.Waypoints[0] := h.Waypoints[1];",
       "~ERROR: Exception: The object belongs to another list"},
      {"a replaced item cannot be freed by the script", "g: TGeo; n: TWpt",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); n := TWpt.create; g.Waypoints[0] := n; n.Free;",
       "~ERROR: Cannot free an object that the script does not own"},
  });
}

// A copy from an object that the target itself owns: emptying the target first must not free the source.
TEST_F(ScriptApiCases, AssignFromWhatTheTargetOwns) {
  // A second cache about 130 metres from GC1AAA, so FindNear(1000) from either one finds the other
  // and nothing else.
  TGeo near;
  near.SetID("GC2NEAR");
  near.SetDefault();
  near.SetName("Near");
  near.SetLat("50.101");
  near.SetLon("14.201");
  near.Save();
  // In the first row the source sits in the target's own NearGeo list; the copy must be complete
  // before that list is emptied, and the list counts 0 afterwards. In the second, the source hangs
  // below the parent that the waypoint itself holds. In the third, GC2NEAR lists GC1AAA, whose own
  // list holds GC2NEAR again, so after the assignment the outer list has one item with the ID
  // GC2NEAR, although the cache that owned the source list has been replaced.
  runAll({
      {"a cache from its nearby list", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); Result := IntToStr(g.FindNear(1000));\n"
       "g.assign(g.NearGeo[0]); Result := Result + ' ' + g.ID + ' ' + g.Name + ' ' + "
       "IntToStr(g.NearGeo.Count); "
       "g.Free;",
       "1 GC2NEAR Near 0"},
      {"a waypoint from its own parent's list", "w: TWpt",
       "w := TWpt.create; w.LoadByID('PK1AAA'); w.assign(w.ParentGeo.Waypoints[0]); Result := w.Name + ' ' + "
       "w.WptType; w.Free;",
       "Final Final Location"},
      {"a list from a list of one of its items", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC2NEAR'); g.FindNear(1000); g.NearGeo[0].FindNear(1000);\n"
       "g.NearGeo.Assign(g.NearGeo[0].NearGeo); Result := IntToStr(g.NearGeo.Count) + ' ' + g.NearGeo[0].ID; "
       "g.Free;",
       "1 GC2NEAR"},
  });
}

// A query without rows reads as 0 or an empty text, not as an error. Row is the position counted
// from 0, and after the last Next it equals the number of rows: three rows are read as 0, 1 and 2,
// and then Row is 3. Column names come back in upper case, yet FieldByName finds CODE when asked
// for 'code'. Rows that use a freed table have to end in an access violation.
TEST_F(ScriptApiCases, DatabaseLayer) {
  // A failing statement or an unknown field name raises ESQLiteException, but a column index past
  // the result raises another exception, so a handler for the first alone misses it. The statement
  // error has three lines parted by CR LF: a heading, the SQLite code with its text, and the
  // statement. That same row drops the table geotag from the shared database, so rows placed after
  // it can't use tags.
  runAll({
      {"no rows", "",
       "Result := IntToStr(Harlix_DB.GetTableValue('SELECT 7 WHERE 0')) + '[' + "
       "Harlix_DB.GetTableString('SELECT ''x'' WHERE 0') + ']';",
       "0[]"},
      {"a walk over the caches", "t: TSQLiteTable; g: TGeo",
       "g := TGeo.create; t := Harlix_DB.GetTable('SELECT * FROM geocache', False);\n"
       "while not t.EOF do begin g.LoadCurrent(t); Result := Result + g.ID + ' ' + g.Name; t.Next; end;\n"
       "if t.EOF then Result := Result + ' eof ' + IntToStr(t.Row); t.Free; g.Free;",
       "GC1AAA First eof 1"},
      {"rows counted from 0, the number read at the end", "t: TSQLiteTable",
       "t := Harlix_DB.GetTable('SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7', False);\n"
       "while not t.EOF do begin Result := Result + IntToStr(t.Row) + ':' + t.Fields[0] + ' '; t.Next; end;\n"
       "Result := Result + IntToStr(t.Row); t.Free;",
       "0:5 1:6 2:7 3"},
      {"an unknown field", "t: TSQLiteTable",
       "t := Harlix_DB.GetTable('SELECT id FROM geocache', False); Result := IntToStr(t.FieldIndex['nope']);",
       "~Field not found in dataset: nope"},
      {"a column index past the result", "t: TSQLiteTable",
       "t := Harlix_DB.GetTable('SELECT id, name FROM geocache', False); Result := t.Columns[1] + "
       "t.Fields[2];",
       "~Column index out of bounds (2)"},
      {"a field getter past the result", "t: TSQLiteTable",
       "t := Harlix_DB.GetTable('SELECT id FROM geocache', False); Result := t.FieldAsString(1);",
       "~Column index out of bounds (1)"},
      {"column names upper-cased", "t: TSQLiteTable",
       "t := Harlix_DB.GetTable('SELECT id AS Code FROM geocache', False); Result := t.Columns[0] + ' ' + "
       "t.FieldByName['code']; t.Free;",
       "CODE GC1AAA"},
      {"a freed table", "t: TSQLiteTable; g: TGeo",
       "g := TGeo.create; t := Harlix_DB.GetTable('SELECT * FROM geocache', False); t.Free; "
       "g.LoadCurrent(t);",
       "~Access violation"},
      {"Unicode members not offered", "t: TSQLiteTable", "Result := t.FieldAsStringUnicode(0);",
       "~Unknown identifier 'FieldAsStringUnicode'"},
      {"AddParamTextUnicode not offered", "", "Harlix_DB.AddParamTextUnicode(':a', 'x');", "~COMPILE: "},
      {"read-only EOF", "t: TSQLiteTable", "t.EOF := True;", "~Cannot assign to a read-only property"},
      {"ESQLiteException has no ancestor", "e: ESQLiteException; o: TObject", "o := e;", "~COMPILE: "},
      {"database errors are ESQLiteException", "t: TSQLiteTable; g: TGeo",
       "try Harlix_DB.ExecSQL('SELECT * FROM nosuch'); except on E: ESQLiteException do Result := "
       "ExceptionParam; end;\n"
       "try t := Harlix_DB.GetTable('SELECT id FROM geocache', False);\n"
       "Result := Result + t.FieldByName['x'];\n"
       "except on E: ESQLiteException do Result := Result + '|' + ExceptionParam; end; t.Free;\n"
       "Harlix_DB.ExecSQL('DROP TABLE geotag'); g := TGeo.create;\n"
       "try g.LoadByGC('GC1AAA'); g.TagAdd('a', 'b'); except on E: ESQLiteException do Result := Result + "
       "'|tags'; end; g.Free;",
       "Error executing SQL\r\nSQLITE_ERROR [1]: no such table: nosuch\r\nSELECT * FROM nosuch|"
       "Field not found in dataset: x|tags"},
      {"other errors are not", "t: TSQLiteTable",
       "t := Harlix_DB.GetTable('SELECT id FROM geocache', False);\n"
       "try Result := t.Fields[3]; except on E: ESQLiteException do Result := 'wrong'; on E: Exception do "
       "Result := E.Message; end; t.Free;",
       "Column index out of bounds (3)"},
  });
}

// File names from scripts may use a backslash as the separator, as everywhere else.
TEST_F(ScriptApiCases, DatabaseFileNamesWithBackslashes) {
  // The folder has to exist first, because SQLite creates a database file but not the folder
  // around it.
  std::filesystem::create_directories(data_ / "sub");
  // Opens the Pascal literal without closing it; each use below adds a file name and the closing
  // quote. The backslashes are doubled for C++, so the script sees one on each side of sub.
  const std::string dir = "'" + data_.string() + "\\sub\\";
  // The first three numbers are what DBSaveFile, DBBackupFile and DBLoadFile return. The last is
  // the number of caches found in the memory database after loading copy.db3, which is why the
  // save has to come before the load.
  EXPECT_EQ(
      "0 0 0 1",
      body("o: TSQLiteDatabase",
           "o := TSQLiteDatabase.Create(" + dir +
               "own.db3'); o.ExecSQL('CREATE TABLE t (a)'); o.Free;\n"
               "Result := IntToStr(Harlix_DB.DBSaveFile(" +
               dir +
               "copy.db3')) + ' ' + "
               "IntToStr(Harlix_DB.DBBackupFile(" +
               dir +
               "backup.db3'));\n"
               "o := TSQLiteDatabase.Create(':memory:'); Result := Result + ' ' + IntToStr(o.DBLoadFile(" +
               dir +
               "copy.db3')) + ' ' + IntToStr(o.GetTableValue('SELECT count(*) FROM geocache')); "
               "o.Free;"));
  // The files are opened again through native paths. Had a backslash been kept as a plain
  // character of the file name, nothing would be found in the folder sub and these queries would
  // fail.
  EXPECT_EQ("t", shell("SELECT name FROM sqlite_master", (data_ / "sub" / "own.db3").string()));
  EXPECT_EQ("1", shell("SELECT count(*) FROM geocache", (data_ / "sub" / "copy.db3").string()));
  EXPECT_EQ("1", shell("SELECT count(*) FROM geocache", (data_ / "sub" / "backup.db3").string()));
}

// OnQuery lives in the database object, which outlasts the script, while the hook's code belongs
// to the script. The hook therefore has to be taken off when the script is destroyed, and also
// when it is prepared for another run.
TEST_F(ScriptApiCases, QueryHookEndsWithItsScript) {
  // Run leaves the hook in place on purpose, so that taking it off is left to the host.
  const std::string src =
      "var n: Integer;\n"
      "procedure Hook(Sender: TObject; const SQL: String); begin n := n + 1; end;\n"
      "function Run: string; begin Harlix_DB.OnQuery := @Hook; Harlix_DB.GetTableValue('SELECT 1');\n"
      "Harlix_DB.GetTableValue('SELECT 2'); Result := IntToStr(n); end;\n"
      "begin end.";
  // One call of the hook for each of the two GetTableValue statements; setting OnQuery is no query
  // and isn't counted.
  EXPECT_EQ("2", run(src));
  // The end of the function alone doesn't take the hook off: the script is still loaded and its
  // code can still be called.
  EXPECT_TRUE(static_cast<bool>(db().OnQuery()));
  script_.reset();
  EXPECT_FALSE(static_cast<bool>(db().OnQuery()));
  EXPECT_EQ(1, value("SELECT 1"));  // no call into the freed script

  // Run again in a script newly loaded from the same source: n starts from 0, so the answer is 2
  // and not 4.
  EXPECT_EQ("2", run(src));
  // This time the script stays loaded and is just prepared anew, which must also leave the
  // database without a hook.
  ASSERT_TRUE(script_->PrepareRun());
  EXPECT_FALSE(static_cast<bool>(db().OnQuery()));
}

// The statement goes on with its connection after the hook: a hook that frees the connection is refused, and
// the statement's caller sees why.
TEST_F(ScriptApiCases, QueryHookCannotFreeItsOwnConnection) {
  // The refusal is raised inside the hook and passes through ExecSQL to the script's own handler.
  // OnQuery is then set to nil, because the next statement would otherwise call the hook and its
  // db.Free again. The trailing 1 shows that the connection still works after the refusal, and the
  // last db.Free, outside any event, is allowed.
  EXPECT_EQ("refused: Cannot free an object while its own event runs|1",
            run("var db: TSQLiteDatabase;\n"
                "procedure Hook(Sender: TObject; const SQL: String); begin db.Free; end;\n"
                "function Run: string; begin db := TSQLiteDatabase.Create(':memory:'); db.OnQuery := @Hook;\n"
                "try db.ExecSQL('CREATE TABLE t (a)'); except on E: Exception do Result := 'refused: ' + "
                "E.Message; end;\n"
                "db.OnQuery := nil; Result := Result + '|' + IntToStr(db.GetTableValue('SELECT 1')); "
                "db.Free; end;\n"
                "begin end."));
}

// A blob parameter is read from the stream's current position, and the count given is an upper
// limit, not the length that gets bound.
TEST_F(ScriptApiCases, BlobParameterBindsWhatTheStreamHeld) {
  // Of the three bytes 'abc' two are left after position 1, though ten are asked for. The
  // parameter is added before the statement that uses it, and the stream is freed after that
  // statement has run. Result is not set, so a run without errors gives an empty text.
  EXPECT_EQ("",
            body("m: TMemoryStream",
                 "m := TMemoryStream.Create; m.Write('abc', 3); m.Position := 1;\n"
                 "Harlix_DB.AddParamBlob(':b', m, 10);\n"
                 "Harlix_DB.ExecSQL('INSERT INTO metadata (name, value) VALUES (''blob'', :b)'); m.Free;"));
  // 62 and 63 are the bytes of 'b' and 'c'. Padding up to the ten bytes asked for would show as
  // further digits, and a value bound as text would show in typeof.
  EXPECT_EQ("blob|6263", shell("SELECT typeof(value), hex(value) FROM metadata WHERE name='blob'"));
}

// LoadDefault between saving and loading resets the set, so "mine 1" can come only from the file.
// A name becomes a file name, which is why a separator, '..' and a control character are refused
// both for saving and for loading. In the last row the cache is a Traditional Cache by default: it
// passes the default set and fails once TypeNames holds just Multi-cache and TypeKind is 1.
TEST_F(ScriptApiCases, FilterSets) {
  runAll({
      {"defaults", "f: TGeoFilter",
       "f := TGeoFilter.create; f.LoadDefault; Result := f.FilterName + '[' + f.FilterFile + ']'; f.Free;",
       "Default[]"},
      {"a list criterion changes the set", "f: TGeoFilter",
       "f := TGeoFilter.create; f.TagHave.Add('Owner=Bob'); f.TagHave.Add('Color=red');\n"
       "Result := IntToStr(f.TagHave.Count) + ' ' + f.TagHave[1]; f.Free;",
       "2 Color=red"},
      {"saved and loaded by name", "f: TGeoFilter",
       "f := TGeoFilter.create; f.LoadDefault; f.Archived := 1; f.SaveToName('mine'); f.LoadDefault;\n"
       "f.LoadFromName('mine'); Result := f.FilterName + ' ' + IntToStr(f.Archived); f.Free;",
       "mine 1"},
      {"a name with a separator", "f: TGeoFilter", "f := TGeoFilter.create; f.SaveToName('sub/x');",
       "~Invalid name: sub/x"},
      {"a name climbing out", "f: TGeoFilter", "f := TGeoFilter.create; f.LoadFromName('..');",
       "~Invalid name: .."},
      {"a control character", "f: TGeoFilter", "f := TGeoFilter.create; f.SaveToName('a' + #9 + 'b');",
       "~Invalid name: a"},
      {"no filter dialog", "f: TGeoFilter", "f := TGeoFilter.create; f.LoadFromGUI;",
       "~The filter dialog is not available"},
      {"shapes not offered", "f: TGeoFilter", "f := TGeoFilter.create; f.poly := nil;",
       "~Unknown identifier 'poly'"},
      {"read-only name", "f: TGeoFilter", "f := TGeoFilter.create; f.FilterName := 'x';", "~COMPILE: "},
      {"a list of a freed set", "f: TGeoFilter; l: TStringList",
       "f := TGeoFilter.create; l := f.TagHave; f.Free; Result := IntToStr(l.Count);", "~Access violation"},
      {"a cache through the set", "f: TGeoFilter; g: TGeo",
       "f := TGeoFilter.create; f.LoadDefault; g := TGeo.create; g.LoadByGC('GC1AAA');\n"
       "if f.FilterGeo(g) then Result := 'pass'; f.TypeNames.Clear; f.TypeNames.Add('Multi-cache'); "
       "f.TypeKind := 1;\n"
       "if not f.FilterGeo(g) then Result := Result + ' fail'; g.Free; f.Free;",
       "pass fail"},
  });
  // The name 'mine' turns into mine.hxf directly in the data folder.
  EXPECT_TRUE(std::filesystem::exists(data_ / "mine.hxf"));
  // The name 'sub/x' was refused before any folder was created for it.
  EXPECT_FALSE(std::filesystem::exists(data_ / "sub"));
  // The messages are gathered over the whole table, so this says that some row also reported its
  // error to the user, not which one.
  EXPECT_TRUE(messages.called("MyErrorMessage"));
}

// A column may have a script that turns a stored value into the text and icon to show. The column
// passes its category and the IDs to that script in Harlix_ variables and reads the icon back from
// Harlix_VisData.
TEST_F(ScriptApiCases, ColumnSets) {
  test::TempEnv& env = env_;
  // Puts what it receives into its answer, so one result checks the whole hand-over: category Cat,
  // IDs GC1 and GC0 and value val give "Cat/GC1/GC0/val". The kind is 'list' for this call, hence
  // the icon 'icon-list'.
  env.writeFile(
      "data/script/col.pas",
      "function PluginVisual(value: string): string;\n"
      "begin Harlix_VisData := 'icon-' + Harlix_VisKind; Harlix_VisBGColor := 255;\n"
      "Result := Harlix_VisCategory + '/' + Harlix_VisID + '/' + Harlix_VisID2 + '/' + value; end;\n"
      "begin end.");
  RegisterScriptHost();
  // Without a script the value comes back unchanged and the icon is emptied, even when the caller
  // had put 'x' in it. ScriptName takes a path below the script folder and keeps the bare file
  // name; a name without that folder, one that climbs with '..' and an absolute path all read back
  // empty. As with waypoints, a column belongs to one list, so adding it to a second list is
  // refused, and replacing l[0] frees the column that was there. Valid indexes end at Count - 1,
  // so l[l.Count] is out of bounds.
  runAll({
      {"a new column", "c: TColRec",
       "c := TColRec.create; Result := IntToStr(c.width) + ' ' + IntToStr(c.id) + ' ' + c.IdString; c.Free;",
       "50 0 None"},
      {"a tag column", "c: TColRec",
       "c := TColRec.create; c.id := ci_cat; c.category := 'Owner'; Result := c.IdString + ' ' + "
       "IntToStr(c.id);",
       "Tag: Owner -1"},
      {"no script", "c: TColRec; icon: string",
       "c := TColRec.create; icon := 'x'; Result := c.TranslateValue('GC1', 'GC0', 'val', icon) + '[' + icon "
       "+ ']';",
       "val[]"},
      {"a column script", "c: TColRec; icon: string",
       "c := TColRec.create; c.category := 'Cat'; c.ScriptName := 'script\\col.pas';\n"
       "Result := c.ScriptName + ' ' + c.TranslateValue('GC1', 'GC0', 'val', icon) + ' ' + icon; c.Free;",
       "col.pas Cat/GC1/GC0/val icon-list"},
      {"script names outside the script folder", "c: TColRec",
       "c := TColRec.create; c.ScriptName := 'nofile.pas'; Result := '[' + c.ScriptName + ']';\n"
       "c.ScriptName := '../script/col.pas'; Result := Result + '[' + c.ScriptName + ']';\n"
       "c.ScriptName := Harlix_ScriptDir + '/col.pas'; Result := Result + '[' + c.ScriptName + ']';",
       "[][][]"},
      {"columns join one set", "l, m: TColList; c: TColRec",
       "l := TColList.create; m := TColList.create; c := TColRec.create; l.Add(c); Result := "
       "IntToStr(l.Count);\n"
       "m.Add(c);",
       "~The column belongs to another list"},
      {"a set's index past its columns", "l: TColList",
       "l := TColList.create; l.LoadDefault; l[l.Count].width := 1;", "~List index out of bounds"},
      {"a replaced column", "l: TColList; c, d: TColRec",
       "l := TColList.create; l.LoadDefault; c := l[0]; d := TColRec.create; l[0] := d; Result := c.caption;",
       "~Access violation"},
      {"load by an invalid name", "l: TColList", "l := TColList.create; l.LoadByName('a:b');",
       "~Invalid name: a:b"},
      {"sort members not offered", "l: TColList", "l := TColList.create; l.Direction := 0;",
       "~Unknown identifier 'Direction'"},
  });
}

// Paths join names with dots and count array items from 0: 'a.b[2].c' is the member c of the third
// item. AsArraySize gives 0 for a number or an object as well as for a missing path, and the
// readers work before any document is loaded. A failed parse doesn't keep the earlier document, so
// n reads 0 after it. In the surrogate row the key itself is half a pair, so its path has to be
// spelled with U+FFFD. The search record is used without create and starts with its fields zero,
// empty or False.
TEST_F(ScriptApiCases, JsonAndSearchRecord) {
  runAll({
      {"JSON needs its unit", "j: TSimpleJSon", "j := TSimpleJSon.create;", "~Unknown type 'TSimpleJSon'"},
      {"readers before a document", "j: TSimpleJSon",
       "j := TSimpleJSon.create; Result := '[' + j.AsString('a') + ']' + IntToStr(j.AsInteger('a')) + "
       "IntToStr(j.AsArraySize('a')); j.Free;",
       "[]00", "uses SimpleJSON;\n"},
      {"paths", "j: TSimpleJSon",
       "j := TSimpleJSon.create; if j.ParseString('{\"a\":{\"b\":[1,2,{\"c\":\"x\"}]},\"n\":5,\"d\":2.5}') "
       "then\n"
       "Result := IntToStr(j.AsArraySize('a.b')) + ' ' + j.AsString('a.b[2].c') + ' ' + "
       "IntToStr(j.AsInteger('n')) "
       "+ ' ' + FloatToStr(j.AsDouble('d')) + ' ' + IntToStr(j.AsArraySize('n')) + "
       "IntToStr(j.AsArraySize('a')) + "
       "'[' + j.AsString('zz') + ']';\n"
       "if not j.ParseString('{bad') then Result := Result + ' ' + IntToStr(j.AsInteger('n')); j.Free;",
       "3 x 5 2.5 00[] 0", "uses SimpleJSON;\n"},
      // Half a surrogate pair without its other half is U+FFFD; a whole pair is its one character; an escaped
      // backslash before "u" is no escape.
      {"lone surrogate halves", "j: TSimpleJSon",
       "j := TSimpleJSon.create; if "
       "j.ParseString('{\"a\":\"x\\uD83Dy\",\"b\":\"\\uDC00\",\"c\":\"\\ud83d\\ude00\",'\n"
       "+ "
       "'\"d\":\"\\uD83D\\uD83D\\uDE00\",\"e\":\"\\uDE00\\uD83D\",\"f\":\"\\\\uD83D\",\"\\uD800\":["
       "\"\\uDBFF\"]}') then\n"
       "Result := j.AsString('a') + '|' + j.AsString('b') + '|' + j.AsString('c') + '|' + j.AsString('d') + "
       "'|' "
       "+ j.AsString('e') + '|' + j.AsString('f') + '|' + j.AsString('\uFFFD[0]'); j.Free;",
       "x\uFFFDy|\uFFFD|\U0001F600|\uFFFD\U0001F600|\uFFFD\uFFFD|\\uD83D|\uFFFD", "uses SimpleJSON;\n"},
      // A number beyond the 64-bit range reads 0, as a path that finds nothing does.
      {"integers out of range", "j: TSimpleJSon",
       "j := TSimpleJSon.create; if j.ParseString('{\"u\":18446744073709551615,\"m\":9223372036854775807}') "
       "then Result := IntToStr(j.AsInteger('u')) + ' ' + IntToStr(j.AsInteger('m')); j.Free;",
       "0 9223372036854775807", "uses SimpleJSON;\n"},
      {"a fresh search record", "r: TGCLSearch",
       "Result := FloatToStr(r.cx) + IntToStr(r.available) + '[' + r.cachetypes + r.Country + ']';\n"
       "if not r.islite and not r.hasCorrected then Result := Result + 'f';",
       "00[]f"},
  });
}

// Files and streams are read in the character set their declaration names, through the program's converter;
// text a script already holds is not decoded a second time, and what is saved names what it is in.
TEST_F(ScriptApiCases, XmlInTheCharacterSetItDeclares) {
  // Makes a Pascal literal of a path, to be spliced as it stands into the script texts below.
  auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
  // These files are read from the source tree as bytes in their own character sets.
  const std::filesystem::path dir = SourceDir() / "tests" / "fixtures" / "xml";
  const std::string latin1 = quoted(dir / "latin1.xml");
  const std::string cp1250 = quoted(dir / "windows-1250.xml");
  // The byte E9 followed by "<" is not valid UTF-8, so the text can't be read without knowing its
  // character set. An unknown name has to raise an error instead of yielding a guessed letter.
  const std::string unknown =
      quoted(env_.writeFile("unknown.xml", "<?xml version=\"1.0\" encoding=\"x-no-such-set\"?><r>\xE9</r>"));
  // UTF-16 big-endian with its mark: "<r>Ž</r>".
  const std::string utf16 =
      quoted(env_.writeFile("utf16.xml", std::string("\xFE\xFF\0<\0r\0>\x01\x7D\0<\0/\0r\0>", 18)));
  const std::string saved = quoted(env_.root() / "saved.xml");
  const char* uses = "uses SimpleXML;\n";
  // One declaration list serves most rows; the row that saves a file has its own, as it needs s as
  // well.
  const char* vars = "X: TJclSimpleXML; F: TFileStream";
  // The owner, the first element's value and the declared encoding.
  const std::string show =
      "Result := X.Root.Properties.Value('owner', '') + '|' + X.Root.Items[0].Value + '|' + "
      "X.Prolog.Encoding;";
  // Asks for UTF-8 although the file declares ISO-8859-1. The declaration has to win, or the
  // umlauts would be lost.
  const std::string fromLatin1 =
      "X := TJclSimpleXML.Create; X.LoadFromFile(" + latin1 + ", seUTF8, 0); " + show;
  // Reads a second element too, whose low and high quotation marks and dash have codes of their
  // own in windows-1250.
  const std::string fromCp1250 = "X := TJclSimpleXML.Create; X.LoadFromFile(" + cp1250 + ", seAuto, 0); " +
                                 show + " Result := Result + '|' + X.Root.Items[1].Value;";
  // The stream is freed before the document is read, so LoadFromStream must have taken in
  // everything by then.
  const std::string fromStream = "X := TJclSimpleXML.Create; F := TFileStream.Create(" + cp1250 +
                                 ", fmOpenRead); X.LoadFromStream(F, seAnsi, 0); F.Free; " + show;
  // 38 is the exact length of the declaration with "UTF-8" in it, so s holds that and nothing of
  // the root element. It is taken before the same object loads the saved file, and the reload then
  // has to give the same names with UTF-8 as the declared encoding.
  const std::string savedAgain = "X := TJclSimpleXML.Create; X.LoadFromFile(" + cp1250 +
                                 ", seAuto, 0); X.SaveToFile(" + saved +
                                 ", seAuto, 0); s := Copy(X.SaveToString, 1, 38);\n"
                                 "X.LoadFromFile(" +
                                 saved + ", seAuto, 0); " + show + " Result := s + Result;";
  // The script's text is already decoded, so the windows-1250 in its declaration must not be
  // applied to it. Decoding again would turn each accented letter into two wrong ones.
  const std::string fromString =
      "X := TJclSimpleXML.Create; X.LoadFromString('<?xml version=\"1.0\" encoding=\"windows-1250\"?>"
      "<r owner=\"Dvořák\">Třeboň</r>'); Result := X.Root.Properties.Value('owner', '') + '|' + "
      "X.Root.Value;";
  const std::string fromUnknown = "X := TJclSimpleXML.Create; X.LoadFromFile(" + unknown + ", seAuto, 0);";
  // The file has no XML declaration, so its byte-order mark is what tells the encoding. Its 18
  // bytes are the mark and eight two-byte units; 01 7D is U+017D, the letter expected as the
  // root's value.
  const std::string fromUtf16 =
      "X := TJclSimpleXML.Create; X.LoadFromFile(" + utf16 + ", seAuto, 0); " + "Result := X.Root.Value;";
  runAll({
      {"ISO-8859-1, even when asked for UTF-8", vars, fromLatin1.c_str(), "Jürgen Weiß|Zürich|ISO-8859-1",
       uses},
      {"windows-1250", vars, fromCp1250.c_str(),
       "Dvořák|Třeboň|windows-1250|Příliš žluťoučký kůň úpěl ďábelské ódy „cz“ – Šťastný", uses},
      {"a stream of windows-1250 bytes", vars, fromStream.c_str(), "Dvořák|Třeboň|windows-1250", uses},
      {"saved as UTF-8, declared so, and read back", "X: TJclSimpleXML; s: string", savedAgain.c_str(),
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>Dvořák|Třeboň|UTF-8", uses},
      {"a string is not decoded again", vars, fromString.c_str(), "Dvořák|Třeboň", uses},
      {"an unknown character set", vars, fromUnknown.c_str(),
       "~Unknown character encoding \"x-no-such-set\" in the XML declaration", uses},
      {"UTF-16 with its byte-order mark", vars, fromUtf16.c_str(), "Ž", uses},
  });
}

// GetTagCategories stores each category's key as a number in the object slot beside its name. Host
// code reads that slot, so the test keeps the list on the C++ side and looks at it after the
// script has finished.
TEST_F(ScriptApiCases, TagCategoriesCarryTheirKeys) {
  TGeo g;
  g.LoadByGC("GC1AAA");
  g.TagAdd("beta", "1");
  g.TagAdd("Alpha", "2");
  g.TagAdd("gamma", "3");
  pse::TStringList list;
  // An old entry, to show that the function empties the list first: the script has to count 3 and
  // not 4.
  list.Add(u"stale");
  // Compiled by hand instead of through body(), because the host's list must be bound to L between
  // preparing the script and calling Run.
  script_ = std::make_unique<TGeoScript>();
  ASSERT_TRUE(script_->CompileStrings(
      "var L: TStringList;\n"
      "function Run: string; begin GetTagCategories(L); Result := IntToStr(L.Count);\n"
      "if L.Objects[0] = nil then Result := Result + ' nil'; end;\nbegin end.",
      (data_ / "script" / "keys.pas").string()))
      << script_->LastError;
  ASSERT_TRUE(script_->PrepareRun()) << script_->LastError;
  // L then refers to the list on this function's stack. The script neither creates nor frees it.
  ASSERT_TRUE(script_->Exec->SetVarToInstance("L", &list));
  // The script sees nil in Objects[0] even though the slot holds a key, so a script can't take the
  // number for an object and use it.
  EXPECT_EQ("3 nil", script_->RunFunction("Run"));
  std::string got;
  // Rebuilds the lines as shell() prints them, name and key parted by "|". The pointer is turned
  // back into a number and must not be followed, as there is no object behind it.
  for (int i = 0; i < list.GetCount(); ++i)
    got += (i ? "\n" : "") + pse::utf16ToUtf8(list.Get(i)) + "|" +
           std::to_string(reinterpret_cast<std::intptr_t>(list.GetObject(i).ptr));
  EXPECT_EQ(shell("SELECT value, key FROM geotagcategory ORDER BY value COLLATE NOCASE"), got);
}

// The polygon packages are offered for the countries of the database the script names.
TEST_F(ScriptApiCases, CountryPolygonsAreOffered) {
  // Keeps the country list of each offer, so that the test can check both how many calls were made
  // and what they carried.
  struct Offers : IPluginServices {
    std::vector<std::vector<std::string>> calls;
    void InstallGUIPolygon(const std::vector<std::string>& countries) override { calls.push_back(countries); }
  } offers;
  // Declared after offers and therefore destroyed before it, so the registration ends while the
  // object still exists.
  ScopedService<IPluginServices> scope(&offers);
  // Has no WHERE clause, so it must run before the second cache is saved, or Germany would be
  // overwritten as well.
  db().ExecSQL("UPDATE geocache SET country='Czech Republic'");
  TGeo g;
  g.SetID("GC2DE");
  g.SetDefault();
  g.SetCountry("Germany");
  g.Save();
  EXPECT_EQ("", body("", "PrepareCountryPolygons(Harlix_DB);"));
  // A single call carries both countries; one call for each country would fail here.
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"Czech Republic", "Germany"}}), offers.calls);
  EXPECT_FALSE(messages.called("MyErrorMessage"));
}

// Each area file is a category with its own tag, and SortByPolygon tries a cache against each of
// them. Polygon categories write the name of the polygon that holds the point, and the time zone
// category asks a web service. The return value tells whether anything was written, which the
// second pass over the same caches uses to show that no work is repeated.
TEST_F(ScriptApiCases, PolygonDividerTagsByAreaThenByTimeZone) {
  // A square from 50 to 51 north and 14 to 15 east. The file name without its extension becomes
  // the tag's value, prague.
  env_.writeFile("data/polygon/cz/prague.txt", "50 14\n50 15\n51 15\n51 14\n");
  // Three categories: region takes any country, zone gets its value from the time zone service,
  // and german is limited to the country Germany. The limit drops the Czech cache, yet GC1AAA,
  // which has no country, still gets the tag de.
  env_.writeFile("data/areas/region.ini", "[PolyDivider]\nPolygons=cz\nTag=region\n");
  env_.writeFile("data/areas/zone.ini", "[PolyDivider]\nPolygons=nozones\nTag=timezone\n");
  env_.writeFile("data/areas/german.ini", "[PolyDivider]\nPolygons=cz\nTag=de\nCountry=Germany\n");
  // Answers the same zone whatever is asked, so the cache at 10 10 is tagged Europe/Prague too.
  // The escaped slash is valid JSON and has to reach the tag as a plain slash.
  test::RawHttpServer tz([](const test::RawRequest&) {
    return test::RawHttpServer::Answer(200, {}, R"({"zoneName":"Europe\/Prague"})");
  });
  // The settings are shared by the whole process, so a copy is taken here and put back at the end
  // for the tests that follow.
  const TimeZoneServiceSettings saved = TimeZoneService();
  TimeZoneService().address = tz.url("");
  HttpClientDone();
  TGeoPolyDivider d;
  d.Init((data_ / "areas").string() + "/");
  // Stops here if a file was not taken as a category, since the tags expected below need the three
  // of them.
  ASSERT_EQ(3, d.Count());

  TGeo withFinal;  // final at 50.3 14.4, inside the polygon
  withFinal.LoadByGC("GC1AAA");
  EXPECT_TRUE(d.SortByPolygon(withFinal));
  TGeo far;  // outside every polygon, no final, no country
  far.SetID("GC2FAR");
  far.SetDefault();
  far.SetLat("10");
  far.SetLon("10");
  far.Save();
  EXPECT_TRUE(d.SortByPolygon(far));
  // At 50.5 14.5, inside the square, so the missing tag de comes from its country alone.
  TGeo czech;
  czech.SetID("GC3CZ");
  czech.SetDefault();
  czech.SetCountry("Czech Republic");
  czech.SetLat("50.5");
  czech.SetLon("14.5");
  czech.Save();
  EXPECT_TRUE(d.SortByPolygon(czech));
  // The tag table holds keys, so both names are joined in. Sorting by the joined text makes the
  // order independent of the order of writing.
  const std::string tags =
      "SELECT t.id || ' ' || c.value || '=' || v.value FROM geotag t JOIN geotagcategory c ON c.key=t.ptrkat "
      "JOIN geotagvalue v ON v.key=t.ptrvalue ORDER BY 1";
  EXPECT_EQ(
      "GC1AAA de=prague\nGC1AAA region=prague\nGC1AAA timezone=Europe/Prague\nGC2FAR timezone=Europe/Prague\n"
      "GC3CZ region=prague\nGC3CZ timezone=Europe/Prague",
      shell(tags));
  // The tags are not older than the final's last change, or already there: nothing is asked or written.
  const size_t asked = tz.requests().size();
  // One request for each of the three caches; the two polygon categories need none.
  EXPECT_EQ(3u, asked);
  // The tags from the first pass are still current, so the answer is False for a cache with
  // polygon tags and for one with just a time zone.
  EXPECT_FALSE(d.SortByPolygon(withFinal));
  EXPECT_FALSE(d.SortByPolygon(far));
  EXPECT_EQ(asked, tz.requests().size());
  TimeZoneService() = saved;
  HttpClientDone();
}

// Unpacks a zlib block such as the database keeps for log texts. The plain text must fit the 65536
// bytes set aside; otherwise uncompress fails and the marker text comes back, which then shows up
// in the comparison.
std::string inflate(const std::string& packed) {
  std::string out(1 << 16, '\0');
  // Goes in as the room available and comes back as the number of bytes written, to which the
  // buffer is then cut.
  uLongf len = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(packed.data()),
                 packed.size()) != Z_OK)
    return "(not zlib)";
  out.resize(len);
  return out;
}

// Host functions that fill a string list or look attributes up, called with their catalogue declarations.
TEST_F(ScriptApiCases, ListAndAttributeFunctions) {
  // Gives the one cache a country and a state, so the lists drawn from the database have one entry
  // each.
  db().ExecSQL("UPDATE geocache SET country='Germany', state='Berlin' WHERE id='GC1AAA'");
  std::filesystem::create_directories(data_ / "lst" / "sub");
  // A folder whose name starts with a dot, which the listing has to leave out.
  std::filesystem::create_directories(data_ / "lst" / ".hidden");
  std::ofstream(data_ / "lst" / "a.txt") << "x";
  const std::string dir = (data_ / "lst").string() + "/";
  // The entry 'old' shows that FileList empties the list first. Sorting makes the result
  // independent of the order in which the file system returns the names.
  const std::string call = "l := TStringList.Create; l.Add('old'); FileList('" + (data_ / "lst").string() +
                           "', l); l.Sort; Result := l.CommaText; l.Free;";
  // Entries carry the full path, and a folder is marked by a slash at its end.
  const std::string want = dir + "a.txt," + dir + "sub/";
  // In the second row Result is complete before GetCountryList and GetStateList are called, so
  // these two are checked just for running without an error. Text ends each line with CR LF, the
  // last one too.
  runAll({
      {"a folder's entries", "l: TStringList", call.c_str(), want.c_str()},
      {"countries and states of the database", "l: TStringList",
       "l := TStringList.Create; GetDBCountryList(l); Result := l.Text; GetDBStateList('Germany', l); "
       "Result := Result + l.Text; GetCountryList(l); GetStateList('Germany', l); l.Free;",
       "Germany\r\nBerlin\r\n"},
      {"attributes", "",
       "Result := AttributeToIcon('Dogs') + ' ' + AttributeIDToIcon('18') + ' ' + "
       "IconToAttributeID('DOGS-NO') + "
       "' ' + IconToAttributeWEB('rv-yes') + ' ' + IconToAttributePQ('hqsolutionchecker-yes');",
       "dogs-yes snakes-yes -1 truck driver\\rv accessible geocaching.com solution checker"},
  });
}

// Without windows a message names no window (False, 0); drive letters name the mounted volumes, C the root's.
TEST_F(ScriptApiCases, WindowMessageAndDriveFunctions) {
  // b is compared with False before Ord, because a true LongBool need not have the ordinal 1. In
  // "110" the digits stand for C, c and A: the letter's case doesn't matter, and an unmounted
  // drive has an unknown type and an empty name. A character that is no letter raises an error
  // instead of counting as an unmounted drive.
  runAll({
      {"messages without windows", "b: LongBool",
       "b := PostMessage(Harlix_HWND, 16, 0, 0); Result := IntToStr(Ord(b <> False)) + ' ' + "
       "IntToStr(SendMessage(Harlix_HWND, 16, 0, 0));",
       "0 0"},
      {"drives", "",
       "Result := IntToStr(Ord(DiskInDrive('C'))) + IntToStr(Ord(DiskInDrive('c'))) + "
       "IntToStr(Ord(DiskInDrive('A'))) + ' [' + GetDriveTypeStr('A') + '][' + DiskName('A') + '] ' + "
       "IntToStr(Ord(GetDriveTypeStr('C') <> GetDriveTypeStr('A')));",
       "110 [Unknown drive type][] 1"},
      {"no letter", "", "Result := GetDriveTypeStr('1');", "~1 is not a valid drive"},
  });
}

// InputBox answers what the user confirmed, and the default when the box is cancelled.
TEST_F(ScriptApiCases, InputBoxAnswersTheTextOrTheDefault) {
  // No answer has been set yet, which counts as a cancelled box.
  runAll({{"cancelled", "", "Result := InputBox('Title', 'Name:', 'given');", "given"}});
  messages.inputAnswer = "typed";
  runAll({{"confirmed", "", "Result := InputBox('Title', 'Name:', 'given');", "typed"}});
  // The last recorded call holds title, prompt and default in this order, so the default is handed
  // to the box and not merely returned afterwards.
  EXPECT_EQ(messages.named("InputBox").back(), "InputBox(Title,Name:,given)");
}

// One script writes through caches, waypoints, logs, tags, metadata and transactions, and the
// tables are then queried directly, so the checks don't depend on the classes that did the
// writing.
TEST_F(ScriptApiCases, WritesReachTheDatabase) {
  // The text is added before the key, the reverse of their order in the INSERT, so the parameters
  // must be bound by name and not by position.
  const std::string out = body(
      "g, n: TGeo; w: TWpt; l: TGeoLog; s: TStringList; calls: Integer",
      "g := TGeo.create; g.LoadByGC('GC1AAA');\n"
      "g.UpdateComment('my note');\n"
      "g.UpdateFound(EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 0));\n"
      "g.TagAdd('Owner', 'Bob'); g.TagAdd('Color', 'red'); g.TagReplace('Color', 'blue');\n"
      "s := TStringList.Create; s.Add('x'); s.Add('y'); g.TagReplaceList('Letters', s); s.Free;\n"
      "g.TagAdd('Gone', 'a'); g.TagClear('Gone');\n"
      "w := TWpt.create; w.ParentID := 'GC1AAA'; w.SetDefault; w.PrefixID := 'S1'; w.Name := 'Stage';\n"
      "w.Lat := '50.5'; w.Lon := '14.5'; w.Save; w.Free;\n"
      "n := TGeo.create; n.ID := 'GC2BBB'; n.SetDefault; n.Lat := '49.5'; n.Lon := '15.5'; n.Save; n.Free;\n"
      "l := g.AddLog; l.SetDefault; l.finder := 'Finder'; l.logtype := 'Found it'; l.text := 'Hello log';\n"
      "l.LogID := 'GL123'; l.Save;\n"
      "MetadataWrite('script.key', 'value 1');\n"
      "Harlix_DB.Start('', '');\n"
      "Harlix_DB.AddParamText(':v', 'kept'); Harlix_DB.AddParamText(':n', 'a');\n"
      "Harlix_DB.ExecSQL('INSERT INTO metadata (name, value) VALUES (:n, :v)');\n"
      "Harlix_DB.Commit('');\n"
      "Harlix_DB.Start('', '');\n"
      "Harlix_DB.AddParamText(':v', 'dropped'); Harlix_DB.AddParamText(':n', 'b');\n"
      "Harlix_DB.ExecSQL('INSERT INTO metadata (name, value) VALUES (:n, :v)');\n"
      "if Harlix_DB.InTransaction then Harlix_DB.Rollback('');\n"
      "Result := MetadataRead('script.key') + '|' + MetadataRead('nothing') + '|'; g.Free;");
  // A name that was never written reads as empty, without an error.
  EXPECT_EQ("value 1||", out);
  // The time of finding is split into two numbers: the day as 20240506, and the time as hours
  // times 100 plus minutes, so 7:08:09 becomes 708 and the seconds are dropped.
  EXPECT_EQ("my note|20240506|708",
            shell("SELECT comment, dtfound, dtfoundtime FROM geocache WHERE id='GC1AAA'"));
  // TagReplace has removed red before adding blue, TagReplaceList has stored one row for each line
  // of the list, and the cleared category Gone has no row left.
  EXPECT_EQ("Color=blue\nLetters=x\nLetters=y\nOwner=Bob",
            shell("SELECT c.value || '=' || v.value FROM geotag t JOIN geotagcategory c ON c.key=t.ptrkat "
                  "JOIN geotagvalue v ON v.key=t.ptrvalue WHERE t.id='GC1AAA' ORDER BY 1"));
  // The subquery counts entries in the coordinate index with the waypoint's key. Saving has to
  // write there as well as to the table, exactly once.
  EXPECT_EQ("S11AAA|Stage|50.5|14.5|1",
            shell("SELECT prefixid || substr(id, 3), name, x, y, (SELECT count(*) FROM wpt_coord_index i "
                  "WHERE i.key=w.key) FROM waypoint w WHERE prefixid='S1'"));
  EXPECT_EQ("49.5|15.5|1", shell("SELECT x, y, (SELECT count(*) FROM coord_index i WHERE i.key=g.key) FROM "
                                 "geocache g WHERE id='GC2BBB'"));
  // The script gives the log no cache code; AddLog takes it from the cache it is called on.
  EXPECT_EQ("GC1AAA|Finder|Found it|GL123", shell("SELECT id, finder, type, gs_logid FROM geolog"));
  // The text is stored zlib-packed, so it is read raw and unpacked before comparing.
  EXPECT_EQ("Hello log", inflate(text("SELECT logtext FROM geolog")));
  // Row a was committed and b rolled back, so b is missing although the query asks for it.
  EXPECT_EQ("a=kept\nscript.key=value 1", shell("SELECT name || '=' || value FROM metadata WHERE name IN "
                                                "('a', 'b', 'script.key') ORDER BY 1"));
}

}  // namespace
}  // namespace hx::test
