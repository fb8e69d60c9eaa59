#include "presentation/server/mapeditmodel.h"

#include <gtest/gtest.h>

#include "core/base/configrec.h"
#include "core/coord/gpscoord.h"
#include "tests/presentation/server/serverfixture.h"

namespace hx {
namespace {

class MapEditModelTest : public ::testing::Test {
 protected:
  MapEditModelTest() : config(&rec) {}
  test::ServerEnv s;
  TConfigRec rec;
  ScopedConfigRec config;
};

TEST_F(MapEditModelTest, ResetPicksTheMapTypesFromTheLastOne) {
  struct Case {
    std::string stored;
    std::vector<std::string> profiles;
    std::string google, leaflet;
  } cases[] = {
      {"HYBRID", {}, "HYBRID", "LAYER_osm"},
      {"satellite", {}, "google.maps.MapTypeId.ROADMAP", "LAYER_osm"},
      {"topo", {"osm", "topo"}, "topo", "LAYER_topo"},
      // The layer script names the layer as the profile spells its id.
      {"TOPO", {"osm", "topo"}, "TOPO", "LAYER_topo"},
      {"", {"b-map", "c"}, "google.maps.MapTypeId.ROADMAP", "LAYER_b_map"},
      {"x\";alert(1)//", {}, "google.maps.MapTypeId.ROADMAP", "LAYER_osm"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(s.env.path("data/mapdef"));
    for (const std::string& p : c.profiles)
      s.env.writeFile("data/mapdef/" + p + ".ini", "[mapdef]\r\nname=" + p + "\r\n");
    rec.maptypeid = c.stored;
    TMapEditModel m;
    m.ResetEditor();
    EXPECT_EQ(m.MapTypeId(), c.google) << c.stored;
    EXPECT_EQ(m.MapTypeIdL(), c.leaflet) << c.stored;
  }
}

TEST_F(MapEditModelTest, ReplaceParFillsThePlaceholders) {
  TMapEditModel m;
  TCoordList poly("Area");
  poly.Add(50, 14);
  poly.Add(51, 15.5);
  const auto t = m.EditPolygon(poly);
  EXPECT_EQ(t.caption, "Area");
  EXPECT_EQ(t.status, "Vertexes: 2");
  std::string page =
      "var vp = [[0.000111, 0.000222]];\nvar poly = [\n//polyBegin3\n[1, 2]\n//polyEnd\n];\n//initEdit\n"
      "var t = google.maps.MapTypeId.ROADMAP; var l = LAYER_osm;";
  rec.maptypeid = "HYBRID";
  m.EditPolygon(poly);
  m.ReplacePar(page);
  EXPECT_EQ(page,
            "var vp = [[50, 14], [51, 15.5]];\nvar poly = [\n[50, 14], \r[51, 15.5]\r/*\n[1, 2]\n*/\n];\n"
            "editPolygon(true);\nvar t = \"HYBRID\"; var l = LAYER_osm;");
  // A page without placeholders stays as it is.
  std::string plain = "<p>nothing here</p>";
  m.ReplacePar(plain);
  EXPECT_EQ(plain, "<p>nothing here</p>");
}

// The page reports a chosen profile as an address-encoded id; one with a blank or a letter beyond ASCII is
// remembered as well, and the next page opens on it.
TEST_F(MapEditModelTest, AChosenProfileWithABlankInItsIdIsRemembered) {
  s.env.writeFile("data/mapdef/osm.ini", "[mapdef]\r\nname=osm\r\n");
  s.env.writeFile("data/mapdef/Mapy CZ.ini", "[mapdef]\r\nname=Mapy\r\n");
  TMapEditModel m;
  m.EditPoint(50, 14);
  m.AjaxStatus("type=map&map=Mapy%20CZ");
  EXPECT_EQ(m.MapTypeId(), "Mapy CZ");
  const std::string layer = m.MapTypeIdL();
  EXPECT_NE(layer, "LAYER_osm");
  rec.maptypeid = m.MapTypeId();
  TMapEditModel next;
  next.EditPoint(50, 14);
  EXPECT_EQ(next.MapTypeId(), "Mapy CZ");
  EXPECT_EQ(next.MapTypeIdL(), layer);
  // What names no profile and could not stand in the page's script stays ignored.
  m.AjaxStatus("type=map&map=a%22%2Balert(1)%2B%22");
  EXPECT_EQ(m.MapTypeId(), "Mapy CZ");
}

// A waypoint name from an imported file must not end the page's script block and start markup of its own.
TEST_F(MapEditModelTest, CacheEntriesCannotCloseThePageScript) {
  TMapEditModel m;
  m.PreviewCache("GC1", "[50, 14], [50, 14]",
                 "[\"X\", 50, 14, \"GC1: a</script><script>steal()</script><!--\"]");
  std::string page = "<script>var p = [[\"X\", 0.000555, 0.000666, \"\"]];</script>";
  m.ReplacePar(page);
  EXPECT_EQ(page,
            "<script>var p = [[\"X\", 50, 14, "
            "\"GC1: a\\u003c/script>\\u003cscript>steal()\\u003c/script>\\u003c!--\"]];</script>");
}

TEST_F(MapEditModelTest, AjaxReportsChangeTheValuesAndTheStatus) {
  TMapEditModel m;
  m.EditPoint(50, 14);
  EXPECT_EQ(m.AjaxStatus("type=point&lat=50.5&lon=14.25"),
            "Point coordinates: " + FormatCoordNum(50.5L, 14.25L));
  EXPECT_DOUBLE_EQ(double(m.pointx()), 50.5);
  EXPECT_DOUBLE_EQ(double(m.pointy()), 14.25);
  // The count is of the items, not of the "|" between them.
  const std::pair<const char*, const char*> counts[] = {
      {"type=markers&points=", "Points: 0"},
      {"type=markers&points=50 14", "Points: 1"},
      {"type=polygon&points=50 14|51 15|52 16|53 17", "Vertexes: 4"},
  };
  for (const auto& [body, status] : counts)
    EXPECT_EQ(m.AjaxStatus(body), status) << body;
  EXPECT_EQ(m.AjaxStatus("type=polygon&points=50 14|51 15|52 16"), "Vertexes: 3");
  TCoordList list("keep");
  list.Add(1, 1);
  ASSERT_TRUE(m.PolyDataToList(list));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_DOUBLE_EQ(double(list.At(2).y), 16);
  m.AjaxStatus("type=map&map=topo");
  EXPECT_EQ(m.MapTypeId(), "topo");
  EXPECT_EQ(m.MapTypeIdL(), "LAYER_topo");
  // A map type that is no plain name is ignored.
  m.AjaxStatus("type=map&map=a\"+alert(1)+\"");
  EXPECT_EQ(m.MapTypeId(), "topo");
  EXPECT_EQ(m.AjaxStatus("type=other&x=1"), "");
  // Without a report the caller's list stays.
  TMapEditModel fresh;
  fresh.EditMarkers(list);
  EXPECT_FALSE(fresh.PolyDataToList(list));
  EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace hx
