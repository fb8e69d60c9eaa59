// Small scripts against the program's classes: what compiles, what they read and what reaches the database.

#include <gtest/gtest.h>

#include <string>

#include "core/geo/geo.h"
#include "tests/scripting/host/scriptapi_fixture.h"

namespace hx::test {
namespace {

struct ScriptCase {
  const char* what;
  const char* vars;
  const char* statements;
  const char* expect;  // exact, or "~" and a part of the outcome
  const char* uses = "";
};

void expectOutcome(const ScriptCase& c, const std::string& got) {
  const std::string want = c.expect;
  if (want[0] == '~')
    EXPECT_NE(std::string::npos, got.find(want.substr(1))) << c.what << ": " << got;
  else
    EXPECT_EQ(want, got) << c.what;
}

class ScriptApiCases : public ScriptApiTest {
 protected:
  void SetUp() override {
    TGeo g;
    g.SetID("GC1AAA");
    g.SetDefault();
    g.SetName("First");
    g.SetLat("50.1");
    g.SetLon("14.2");
    g.SetDifficulty("2.5");
    g.SetTerrain("4.5");
    g.Save();
    TWpt w;
    w.SetParentID("GC1AAA");
    w.SetDefault();
    w.SetName("Parking");
    w.SetPrefixID("PK");
    w.SetWptType("Parking Area");
    w.SetLat("50.2");
    w.SetLon("14.3");
    w.Save();
    TWpt f;
    f.SetParentID("GC1AAA");
    f.SetDefault();
    f.SetLat("50.3");
    f.SetLon("14.4");
    f.Save();
  }
  void runAll(std::initializer_list<ScriptCase> cases) {
    for (const ScriptCase& c : cases) {
      SCOPED_TRACE(c.what);
      expectOutcome(c, body(c.vars, c.statements, c.uses));
    }
  }
};

TEST_F(ScriptApiCases, WhatScriptsMayNameAndWhatTheyRead) {
  runAll({
      {"a cache loads by code", "g: TGeo",
       "g := TGeo.create; g.LoadByGC('GC1AAA'); Result := g.Name; g.Free;", "First"},
      {"members not offered", "g: TGeo", "g := TGeo.create; g.Node := nil;", "~COMPILE: "},
      {"read-only Comment", "g: TGeo", "g := TGeo.create; g.Comment := 'x';", "~COMPILE: "},
      {"lists have no Free", "g: TGeo", "g := TGeo.create; g.Waypoints.Free;", "~COMPILE: "},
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

TEST_F(ScriptApiCases, StaleReferencesAreRunTimeErrors) {
  runAll({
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

}  // namespace
}  // namespace hx::test
