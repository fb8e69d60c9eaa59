// Shape files: their folders and categories, names typed by the user, and shapes read from GPX files.

#include "model/shapefiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "core/base/appstate.h"
#include "core/coord/shapes.h"
#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

class ShapeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DataDir();
    DataDir() = (env_.root() / "data").string();
  }
  void TearDown() override { DataDir() = saved_; }
  std::string gpx(const std::string& name, const std::string& body) {
    return env_
        .writeFile(name,
                   "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                   "xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">" +
                       body + "</gpx>")
        .string();
  }
  TempEnv env_;
  std::string saved_;
};

using Lines = std::vector<std::string>;

TEST_F(ShapeFilesTest, RouteReaderTakesTheFirstRouteElseTheFirstTrackSegment) {
  const std::string routes =
      gpx("two.gpx",
          "<wpt lat=\"1\" lon=\"1\"/>"
          "<rte><rtept lat=\"50.1\" lon=\"14.1\"/><rtept lat=\"50.2\" lon=\"14.2\"/></rte>"
          "<rte><rtept lat=\"51\" lon=\"15\"/></rte>");
  EXPECT_EQ(GpxRouteLines(routes), (Lines{"# two.gpx", "50.1 14.1", "50.2 14.2"}));

  const std::string tracks =
      gpx("track.gpx",
          "<trk><trkseg><trkpt lat=\"49.5\" lon=\"13.5\"/><trkpt lat=\"49.6\" lon=\"13.6\"/>"
          "</trkseg><trkseg><trkpt lat=\"9\" lon=\"9\"/></trkseg></trk>"
          "<trk><trkseg><trkpt lat=\"8\" lon=\"8\"/></trkseg></trk>");
  EXPECT_EQ(GpxRouteLines(tracks), (Lines{"# track.gpx", "49.5 13.5", "49.6 13.6"}));

  // The intermediate points of a routed route follow their route point.
  const std::string routed =
      gpx("routed.gpx",
          "<rte><rtept lat=\"50\" lon=\"14\"><extensions><gpxx:RoutePointExtension>"
          "<gpxx:rpt lat=\"50.01\" lon=\"14.01\"/><gpxx:rpt lat=\"50.02\" lon=\"14.02\"/>"
          "</gpxx:RoutePointExtension></extensions></rtept>"
          "<rtept lat=\"50.1\" lon=\"14.1\"/></rte>");
  EXPECT_EQ(GpxRouteLines(routed),
            (Lines{"# routed.gpx", "50 14", "50.01 14.01", "50.02 14.02", "50.1 14.1"}));

  // Waypoints are no route; the waypoint reader takes them alone.
  const std::string wpts =
      gpx("wpts.gpx",
          "<wpt lat=\"1.5\" lon=\"2.5\"/><wpt lat=\"3\" lon=\"4\"/><rte><rtept lat=\"7\" lon=\"7\"/></rte>");
  EXPECT_EQ(GpxWaypointLines(wpts), (Lines{"# wpts.gpx", "1.5 2.5", "3 4"}));
  EXPECT_EQ(GpxRouteLines(gpx("none.gpx", "<wpt lat=\"1\" lon=\"2\"/>")), (Lines{"# none.gpx"}));
}

TEST_F(ShapeFilesTest, GpxWithoutGpxElementGivesNothingAndMalformedXmlThrows) {
  const std::string other =
      env_.writeFile("other.gpx", "<kml><rte><rtept lat=\"1\" lon=\"2\"/></rte></kml>").string();
  EXPECT_TRUE(GpxRouteLines(other).empty());
  EXPECT_TRUE(GpxWaypointLines(other).empty());
  EXPECT_TRUE(ShapeImportLines(TShapeKind::Points, GpxWaypointLines(other)).empty());
  const std::string broken = env_.writeFile("broken.gpx", "<gpx><rte><rtept lat=\"1\"</gpx>").string();
  EXPECT_THROW(GpxRouteLines(broken), std::runtime_error);
}

TEST_F(ShapeFilesTest, ImportClosesAPolygonAndSimplifiesARoute) {
  const Lines read{"# r.gpx", "50 14", "50.0005 14.005", "50 14.01", "50.01 14.01"};
  // A polygon is closed with a copy of its first point.
  Lines polygon = read;
  polygon.push_back("50 14");
  EXPECT_EQ(ShapeImportLines(TShapeKind::Polygon, read), polygon);
  EXPECT_EQ(ShapeImportLines(TShapeKind::Points, read), read);
  // The route loses the point 0.0005 degrees off its first leg and keeps its corner.
  EXPECT_EQ(ShapeImportLines(TShapeKind::Route, read), (Lines{"# ", "50 14", "50 14.01", "50.01 14.01"}));
  EXPECT_TRUE(ShapeImportLines(TShapeKind::Polygon, Lines{"# empty.gpx"}).empty());
}

TEST_F(ShapeFilesTest, TypedNamesStayPlainFileNamesInsideTheirFolder) {
  const std::string polygon = (std::filesystem::path(DataDir()) / "polygon").string();
  EXPECT_EQ(NewShapeFilePath(TShapeKind::Polygon, "Prague"), polygon + "/Prague.txt");
  for (const char* bad : {"", ".", "..", "../escape", "north\\x", "a/b", "/etc/passwd", "x:y"})
    EXPECT_EQ(NewShapeFilePath(TShapeKind::Polygon, bad), "") << bad;
  // A category name of the filter's lists reads from the sub-folder.
  EXPECT_EQ(ShapeFilePath(TShapeKind::Route, "north\\Ridge"), DataDir() + "/route/north/Ridge.txt");
  EXPECT_EQ(ShapeFilePath(TShapeKind::Route, "..\\x"), "");
}

TEST_F(ShapeFilesTest, CategoriesAndFilesAreListedSortedWithoutHiddenFolders) {
  SaveShapeLines(NewShapeFilePath(TShapeKind::Points, "b"), {"# b", "1 2"});
  SaveShapeLines(NewShapeFilePath(TShapeKind::Points, "A"), {"# A"});
  std::filesystem::create_directories(std::filesystem::path(DataDir()) / "points" / "south");
  std::filesystem::create_directories(std::filesystem::path(DataDir()) / "points" / "North");
  std::filesystem::create_directories(std::filesystem::path(DataDir()) / "points" / ".hidden");
  env_.writeFile("data/points/North/c.txt", "1 2\n");
  env_.writeFile("data/points/notes.doc", "");
  EXPECT_EQ(ShapeCategories(TShapeKind::Points), (Lines{"North", "south"}));
  EXPECT_EQ(ShapeFiles(TShapeKind::Points, ""), (Lines{"A", "b"}));
  EXPECT_EQ(ShapeFiles(TShapeKind::Points, "North"), (Lines{"c"}));
  EXPECT_EQ(ShapeListName("North", "c"), "North\\c");
  EXPECT_EQ(ShapeListName("", "c"), "c");
  EXPECT_EQ(ReadFileBytes(std::filesystem::path(DataDir()) / "points" / "b.txt"), "# b\n1 2\n");
  // The folder of a kind is made when first asked for.
  EXPECT_TRUE(ShapeCategories(TShapeKind::Polygon).empty());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(DataDir()) / "polygon"));
}

// A list listed from a file with an upper-case extension is read from that file.
TEST_F(ShapeFilesTest, AListWithAnUpperCaseExtensionIsReadByItsListedName) {
  const std::filesystem::path onDisk = env_.writeFile("data/route/North/Ridge.TXT", "1 2\n");
  env_.writeFile("data/route/Top.Txt", "3 4\n");
  ASSERT_EQ(ShapeFiles(TShapeKind::Route, "North"), (Lines{"Ridge"}));
  ASSERT_EQ(ShapeFiles(TShapeKind::Route, ""), (Lines{"Top"}));
  EXPECT_EQ(ShapeFilePath(TShapeKind::Route, ShapeListName("North", "Ridge")), onDisk.string());
  EXPECT_EQ(ShapeFilePath(TShapeKind::Route, "Top"), DataDir() + "/route/Top.Txt");
}

// Both ways a shape reaches its file (an edited shape, lines saved under a typed name) replace it whole: a
// disk that fills up during the write is an error and leaves the old shape, with nothing beside it.
TEST_F(ShapeFilesTest, ASaveOntoAFullDiskKeepsTheOldShape) {
  struct Writer {
    const char* name;
    std::function<void(const std::string&)> save;
  };
  const Writer writers[] = {
      {"edited shape",
       [](const std::string& file) {
         TCoordList list("Old");
         list.Add(50, 14);
         list.Add(51, 15);
         list.SaveToFile(file);
       }},
      {"saved lines",
       [](const std::string& file) {
         SaveShapeLines(file, {"# Old", "50 14", "51 15"});
       }},
  };
  const std::string file = NewShapeFilePath(TShapeKind::Polygon, "Old");
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    env_.writeFile("data/polygon/Old.txt", "# Old\n49 13\n");
    {
      ScopedFullDisk full;
      EXPECT_THROW(w.save(file), std::filesystem::filesystem_error);
    }
    EXPECT_EQ(ReadFileBytes(file), "# Old\n49 13\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    w.save(file);
    EXPECT_EQ(ReadFileBytes(file), "# Old\n50 14\n51 15\n");
  }
}

}  // namespace
}  // namespace hx::test
