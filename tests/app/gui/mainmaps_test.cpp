// The main window's ways into the map editor: "Show Map" of the focused cache and the coordinate entry's map
// button, each opening the editor with what it was given.

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/gui/list/worklistmodel.h"
#include "app/gui/plugins.h"
#include "app/gui/points/coorddialogs.h"
#include "app/gui/points/coordframe.h"
#include "core/base/mainwindow.h"
#include "core/base/mapedit.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "presentation/gui/mapeditform.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/webapp.h"

namespace hx::test {
namespace {

class MainMapsTest : public MainFormTest {
 protected:
  void SetUp() override {
    EnsureWebApp();
    MainFormTest::SetUp();
  }
  // The page the editor would be sent, with the markers its values replace.
  static std::string page(TMapEditForm& form) {
    std::string p =
        "view=[0.000111, 0.000222];init=//initEdit;points=[\"X\", 0.000555, 0.000666, \"\"];"
        "lat=0.000333;lon=0.000444";
    form.model().ReplacePar(p);
    return p;
  }
  static void addWaypoint(TGeo& g, const char* prefix, const char* type, const char* lat, const char* lon,
                          int64_t flags) {
    auto w = std::make_unique<TWpt>();
    w->SetParentID(g.ID());
    w->SetDefault();
    w->SetPrefixID(prefix);
    w->SetName(std::string("Stage \"") + prefix + "\"");
    w->SetWptType(type);
    w->SetLat(lat);
    w->SetLon(lon);
    w->SetFlags(flags);
    g.Waypoints().Add(std::move(w));
  }
};

TEST_F(MainMapsTest, ThePreviewListsTheCacheAndItsPlacedWaypoints) {
  ASSERT_TRUE(form->DBopen("maps"));
  TGeo g;
  g.SetID("GC1MAP");
  g.SetName("Map cache");
  g.SetLat("50.5");
  g.SetLon("14.25");
  TMapPreview alone = MapPreviewOf(g);
  EXPECT_EQ(alone.title, "Map cache");
  EXPECT_EQ(alone.bounds, "[50.5, 14.25]");
  EXPECT_EQ(alone.points, "[\"X\", 50.5, 14.25, \"GC1MAP\"]");

  addWaypoint(g, "Q1", "Question to Answer", "50.25", "14.5", 4);    // visited: Q shows as V
  addWaypoint(g, "S1", "Stages of a Multicache", "50.75", "14", 4);  // visited: S shows as W
  addWaypoint(g, "P1", "Parking Area", "0", "0", 0);                 // not placed: left out
  addWaypoint(g, "S2", "Stages of a Multicache", "50.6", "14.3", 0);
  const TMapPreview p = MapPreviewOf(g);
  EXPECT_EQ(p.bounds, "[50.25, 14], [50.75, 14.5]");
  EXPECT_EQ(p.points,
            "[\"X\", 50.5, 14.25, \"GC1MAP\"], [\"V\", 50.25, 14.5, \"Q1: Stage \\\"Q1\\\"\"], "
            "[\"W\", 50.75, 14, \"S1: Stage \\\"S1\\\"\"], [\"S\", 50.6, 14.3, \"S2: Stage \\\"S2\\\"\"]");
}

// The list is script text of the map page: a position text that is no plain number and a prefix with quotes
// (both as an imported file may bring them) stay values; the list reads back as data (python's json).
TEST_F(MainMapsTest, ThePreviewKeepsImportedTextsAsValues) {
  ASSERT_TRUE(form->DBopen("maps"));
  TGeo g;
  g.SetID("GC1MAP");
  g.SetLat("50.5]]; alert(1); //");
  g.SetLon("14.25");
  addWaypoint(g, "\"]", "Parking Area", "50.25", "1e1", 0);
  const TMapPreview p = MapPreviewOf(g);
  const std::filesystem::path file = env.root() / "points.json";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[" << p.points << "]";
  }
  const std::string cmd =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
      "print(len(d), [len(e) for e in d], all(isinstance(e[1], (int, float)) and "
      "isinstance(e[2], (int, float)) for e in d), d[1][3])\" '" +
      file.string() + "' 2>&1";
  std::string got;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe))
      got += buf;
    pclose(pipe);
  }
  EXPECT_EQ(got, "2 [4, 4] True \"]: Stage \"\"]\"\n") << p.points;
  EXPECT_EQ(p.points.find("alert"), std::string::npos);
  EXPECT_EQ(p.points.find("[\"P\", 50.25, 10, "), p.points.find("[\"P\""));
}

TEST_F(MainMapsTest, ShowMapOpensTheEditorOnTheFocusedCache) {
  ASSERT_TRUE(form->DBopen("maps"));
  TGeo g;
  g.SetID("GC2MAP");
  g.SetDefault();
  g.SetName("Shown");
  g.SetLat("49.5");
  g.SetLon("16.75");
  g.Save();
  form->action("FillList")->trigger();
  TWorkListModel& model = *form->Tree1->listModel();
  form->Tree1->selectionModel()->setCurrentIndex(
      model.indexOf(MainWindow().FindGeoID("GC2MAP")),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  UpdateListActions(*form);
  ASSERT_TRUE(form->action("ShowMap")->isEnabled());
  std::string shown;
  OnNextModal([&](QWidget* w) {
    auto* editor = dynamic_cast<TMapEditForm*>(w);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Shown");
    shown = page(*editor);
    editor->reject();
  });
  form->action("ShowMap")->trigger();
  EXPECT_EQ(shown,
            "view=[49.5, 16.75];init=previewCache();;points=[\"X\", 49.5, 16.75, \"GC2MAP\"];lat=0;lon=0");
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainMapsTest, TheCoordinateFramesMapButtonEditsThePointOnTheMap) {
  ASSERT_NE(MapEditPoint(), nullptr) << "the main window registers the editor's point mode";
  TCoordForm dialog(form.get());
  double x = 50.5, y = -0.25;
  OnNextModal([&](QWidget* coords) {
    auto* button = coords->findChild<QToolButton*>(QStringLiteral("MapButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    // The editor opens over the coordinate dialog at its position; the page reports a moved point, OK.
    OnNextModal([](QWidget* w) {
      auto* editor = dynamic_cast<TMapEditForm*>(w);
      ASSERT_NE(editor, nullptr);
      EXPECT_EQ(page(*editor).substr(page(*editor).find("lat=")), "lat=50.5;lon=-0.25");
      editor->model().Ajax("type=point&lat=51.25&lon=-1.5");
      editor->accept();
    });
    button->click();
    static_cast<QDialog*>(coords)->accept();
  });
  ASSERT_TRUE(dialog.Execute("T", "C", 1, x, y));
  EXPECT_EQ(x, 51.25);
  EXPECT_EQ(y, -1.5);
}

}  // namespace
}  // namespace hx::test
