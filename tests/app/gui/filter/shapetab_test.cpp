// The shape tabs: choosing files, the criterion, names typed by the user, the map editor's commands and the
// GPX import.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include "app/gui/filter/filtergui.h"
#include "app/gui/filter/shapeeditor.h"
#include "core/coord/shapes.h"
#include "model/shapefiles.h"
#include "tests/app/gui/filter/filterdlg_fixture.h"

namespace hx::test {
namespace {

// The map editor: answers result, draws the points given, records what it was shown.
class FakeEditor : public IShapeEditor {
 public:
  // Returned by all three calls: 1 makes the tab keep what the editor did, 2 makes it leave the
  // file alone.
  int result = 1;
  std::vector<std::pair<long double, long double>> draw;
  std::string calls;
  // The points of draw go into drawn in order, whatever result says. Only lat is logged, and
  // std::to_string writes six decimals, so 50.5 becomes "New(50.500000) ".
  int New(TShapeKind, long double lat, long double lon, TCoordList& drawn) override {
    calls += "New(" + std::to_string(double(lat)) + ") ";
    for (auto [x, y] : draw)
      drawn.Add(x, y);
    return result;
  }
  // The count is logged before the extra point goes in, so calls shows how many points the tab
  // handed over. The point is added even when result refuses the edit, which lets a test see
  // whether a refused change reached the file.
  int Edit(TShapeKind, TCoordList& list) override {
    calls += "Edit(" + std::to_string(list.Count()) + ") ";
    list.Add(49, 13);
    return result;
  }
  int Preview(TShapeKind, const TCoordList& list) override {
    calls += "Preview(" + std::to_string(list.Count()) + ") ";
    return result;
  }
};

class ShapeTabTest : public FilterDlgTest {
 protected:
  void SetUp() override {
    FilterDlgTest::SetUp();
    tab = dlg->PolygonTab;
    // Stands in for the name prompt: the question is recorded, answer is handed over, and an empty
    // answer counts as a cancelled prompt. The lambda reads answer at each call, so a test can
    // change it between two commands.
    tab->askName = [this](const QString& prompt, std::string& name) {
      prompts.push_back(prompt.toStdString());
      name = answer;
      return !answer.empty();
    };
  }
  // A failed ASSERT_EQ leaves only this helper; the test goes on with whatever was current before.
  void choose(QListWidget* list, const QString& text) {
    auto items = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items[0]);
  }
  std::string polygon(const std::string& name) { return ReadFileBytes(env.path("data/polygon/" + name)); }

  TShapeTab* tab = nullptr;
  std::string answer;
  std::vector<std::string> prompts;
  FakeEditor editor;
};

TEST_F(ShapeTabTest, AddNamesACategoryFileAndChecksAGrayedCriterion) {
  env.writeFile("data/polygon/north/Lake.txt", "50 14\n");
  env.writeFile("data/polygon/Town.txt", "50 14\n");
  tab->Refresh();
  // One entry for the files directly in data/polygon and one for its subfolder north, so index 1
  // below is north.
  ASSERT_EQ(tab->CategoryBox->count(), 2);
  tab->Criterion->setCheckState(Qt::PartiallyChecked);
  tab->AddSelected();  // nothing chosen: no name, but the criterion turns on
  EXPECT_EQ(tab->SelectedList->count(), 0);
  EXPECT_EQ(tab->Criterion->checkState(), Qt::Checked);
  tab->CategoryBox->setCurrentIndex(1);
  choose(tab->AvailableList, QStringLiteral("Lake"));
  tab->AddSelected();
  tab->AddSelected();  // once only
  ASSERT_EQ(tab->SelectedList->count(), 1);
  // The name carries its category with a backslash, though the file was written under north/ with
  // a slash. The checks on the filter below show that this form still finds the file.
  EXPECT_EQ(tab->SelectedList->item(0)->text(), QStringLiteral("north\\Lake"));
  // The filter reads it from the category's folder.
  LoadFromGUI(filter, *dlg);
  EXPECT_EQ(filter.PolyName(), (std::vector<std::string>{"north\\Lake"}));
  ASSERT_EQ(filter.poly.Count(), 1);
  EXPECT_EQ(filter.poly.GetItem(0)->Count(), 1);
  tab->SelectedList->setCurrentRow(0);
  tab->RemoveSelected();
  EXPECT_EQ(tab->SelectedList->count(), 0);
}

TEST_F(ShapeTabTest, MapCommandsNeedTheEditorAndAChosenFile) {
  env.writeFile("data/polygon/Town.txt", "50 14\n50.1 14\n50.1 14.1\n");
  tab->Refresh();
  // A file is there already, so only the lack of an editor can keep Create disabled.
  EXPECT_FALSE(tab->CreateAction->isEnabled());
  dlg->setShapeEditor(&editor);
  EXPECT_TRUE(tab->CreateAction->isEnabled());
  // With an editor set, these two still wait for a current item in AvailableList, while Create
  // needs none.
  EXPECT_FALSE(tab->EditAction->isEnabled());
  EXPECT_FALSE(tab->DeleteAction->isEnabled());
  choose(tab->AvailableList, QStringLiteral("Town"));
  EXPECT_TRUE(tab->EditAction->isEnabled());
  EXPECT_TRUE(tab->PreviewAction->isEnabled());
  tab->PreviewAction->trigger();
  // Edit writes back only after OK.
  editor.result = 2;
  tab->EditAction->trigger();
  EXPECT_EQ(polygon("Town.txt"), "50 14\n50.1 14\n50.1 14.1\n");
  editor.result = 1;
  // Chosen again, so that the second Edit does not depend on what the first one left selected.
  choose(tab->AvailableList, QStringLiteral("Town"));
  tab->EditAction->trigger();
  // The second Edit is given three points again, so the one added during the refused edit did not
  // stay in memory either.
  EXPECT_EQ(editor.calls, "Preview(3) Edit(3) Edit(3) ");
  // Writing puts a "# Town" line above the points; the file as first written had none.
  EXPECT_EQ(polygon("Town.txt"), "# Town\n50 14\n50.1 14\n50.1 14.1\n49 13\n");
}

TEST_F(ShapeTabTest, CreateKeepsEnoughPointsUnderAPlainName) {
  dlg->setShapeEditor(&editor);
  // The reference point's refx is what New receives as lat, checked through the log below.
  MainRefPoint().refx = 50.5;
  editor.draw = {{50, 14}, {50.1, 14}};
  answer = "Two";
  tab->CreateAction->trigger();  // two points are no polygon
  // The points are counted before a name is asked for, so a drawing that is too small never
  // reaches the prompt.
  EXPECT_TRUE(prompts.empty());
  editor.draw.push_back({50.1, 14.1});
  // Joined to the polygon folder, this name would lead to data/escape.txt, one level above it.
  answer = "../escape";
  tab->CreateAction->trigger();
  EXPECT_EQ(messages.named("MyErrorMessage"),
            (std::vector<std::string>{"MyErrorMessage(Invalid name: ../escape)"}));
  EXPECT_FALSE(std::filesystem::exists(env.path("data/escape.txt")));
  answer = "Three";
  tab->CreateAction->trigger();
  // Three triggers but two prompts: none for the two-point drawing, and one each for the refused
  // name and the good one. A refused name ends the command instead of asking again.
  EXPECT_EQ(prompts, (std::vector<std::string>{"Polygon name:", "Polygon name:"}));
  EXPECT_EQ(editor.calls.substr(0, 14), "New(50.500000)");
  // A drawn polygon has nothing after the "# ", unlike an edited or imported one. The ring is not
  // closed here: three points drawn, three written.
  EXPECT_EQ(polygon("Three.txt"), "# \n50 14\n50.1 14\n50.1 14.1\n");
  EXPECT_EQ(tab->AvailableList->count(), 1);
}

TEST_F(ShapeTabTest, ImportGpxSavesTheClosedPolygonAndDeleteAsks) {
  messages.chosenFile =
      env.writeFile("in/area.gpx",
                    "<gpx><rte><rtept lat=\"50\" lon=\"14\"/><rtept lat=\"50.1\" lon=\"14\"/>"
                    "<rtept lat=\"50.1\" lon=\"14.1\"/></rte></gpx>")
          .string();
  answer = "Area";
  tab->ImportAction->trigger();
  // The route has three points and the file four: import repeats 50 14 at the end to close the
  // ring. The heading is the name of the GPX file, not the name typed.
  EXPECT_EQ(polygon("Area.txt"), "# area.gpx\n50 14\n50.1 14\n50.1 14.1\n50 14\n");
  ASSERT_EQ(tab->AvailableList->count(), 1);
  // A malformed file is reported and saves nothing.
  messages.chosenFile = env.writeFile("in/bad.gpx", "<gpx><rte>").string();
  // A usable name is ready, so the missing Bad.txt cannot come from a cancelled prompt.
  answer = "Bad";
  tab->ImportAction->trigger();
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(env.path("data/polygon/Bad.txt")));

  choose(tab->AvailableList, QStringLiteral("Area"));
  tab->DeleteAction->trigger();
  EXPECT_EQ(messages.named("MyConfirmMessage"),
            (std::vector<std::string>{"MyConfirmMessage(Really want to permanently delete polygon Area ?)"}));
  // confirmAnswer has not been set to mrYes yet, so the question alone deletes nothing.
  EXPECT_TRUE(std::filesystem::exists(env.path("data/polygon/Area.txt")));
  messages.confirmAnswer = mrYes;
  choose(tab->AvailableList, QStringLiteral("Area"));
  tab->DeleteAction->trigger();
  EXPECT_FALSE(std::filesystem::exists(env.path("data/polygon/Area.txt")));
  EXPECT_EQ(tab->AvailableList->count(), 0);
}

TEST_F(ShapeTabTest, PointSetsImportWaypointsAndRoutesAreSimplified) {
  answer = "Spots";
  messages.chosenFile =
      env.writeFile("in/w.gpx", "<gpx><wpt lat=\"50\" lon=\"14\"/><wpt lat=\"51\" lon=\"15\"/></gpx>")
          .string();
  // The same handler serves the other tabs, so their questions end up in the one prompts list.
  dlg->PointsTab->askName = tab->askName;
  dlg->PointsTab->ImportAction->trigger();
  EXPECT_EQ(ReadFileBytes(env.path("data/points/Spots.txt")), "# w.gpx\n50 14\n51 15\n");
  dlg->RouteTab->askName = tab->askName;
  answer = "Way";
  messages.chosenFile =
      env.writeFile("in/r.gpx",
                    "<gpx><trk><trkseg><trkpt lat=\"50\" lon=\"14\"/><trkpt lat=\"50.0005\" "
                    "lon=\"14.005\"/><trkpt lat=\"50\" lon=\"14.01\"/></trkseg></trk></gpx>")
          .string();
  dlg->RouteTab->ImportAction->trigger();
  // The middle point lies 0.0005 degrees of latitude, about 56 m, off the line between the ends,
  // and is dropped: three track points become two.
  EXPECT_EQ(ReadFileBytes(env.path("data/route/Way.txt")), "# \n50 14\n50 14.01\n");
  EXPECT_EQ(prompts, (std::vector<std::string>{"Points name:", "Route name:"}));
}

}  // namespace
}  // namespace hx::test
