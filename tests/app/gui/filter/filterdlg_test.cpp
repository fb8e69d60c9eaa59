// The filter dialog: a set into the controls and back, the type boxes, the buttons' answers and the set
// commands.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "app/gui/filter/filtergui.h"
#include "tests/app/gui/filter/filterdlg_fixture.h"

namespace hx::test {
namespace {

// A set whose every field differs from the defaults.
void EditAll(TGeoFilter& f) {
  // In the flags 1 is a checked box, 0 an unchecked one and 2 a grayed one. Neighbouring flags
  // mostly differ, so a mix-up of two controls would change the result.
  f.SetArchived(1);
  f.SetDisabled(0);
  f.SetIsFound(1);
  f.SetOwn(0);
  f.SetHaveListing(1);
  f.SetHaveComment(0);
  f.SetHaveAttach(1);
  f.SetInCountry(1);
  f.SetCountry("Czech Republic");
  f.SetInCountryState(0);
  f.SetCountryState("Kraj Vysocina");
  f.SetEmptyCoord(2);
  f.SetDistance(1);
  f.SetDistanceValue(12.5);
  f.SetFamilyIndex(4);
  f.SetFamilyPrefix("OX");
  f.SetTypeKind(1);
  f.TypeNames().Assign({"Multi-cache"});
  f.Container().Assign({"Micro", "Regular"});
  f.Difficulty().Assign({"1.5"});
  f.Terrain().Assign({"5", "4.5"});
  f.SetCreated(1);
  f.SetCreatedDate(45000);
  f.SetUpdated(0);
  f.SetUpdatedDate(45001);
  f.SetLastFound(1);
  f.SetLastFoundDate(44000);
  f.SetFound(0);
  f.SetFoundDate(43000);
  f.SetDCreated(1);
  f.SetDCreatedDays(30);
  f.SetDUpdated(0);
  f.SetDUpdatedDays(18250);
  f.SetDLastFound(1);
  // Zero days is a value of its own here and has to come back as zero.
  f.SetDLastFoundDays(0);
  f.SetDFound(0);
  f.SetDFoundDays(365);
  f.SetHaveWaypoint(1);
  f.SetHaveFinal(0);
  f.SetWptKind(1);
  f.WptNames().Assign({"Final Location", "Trailhead"});
  f.SetWptImported(1);
  f.SetWptEmptyCoord(0);
  f.SetWaypointHandling(2);
  f.SetWImported(0);
  f.SetWEmptyCoord(1);
  f.SetWPolyCoord(true);
  f.WIgnoreNames().Assign({"Parking Area"});
  f.SetWUpdated(1);
  f.SetWUpdatedDate(45100);
  f.SetWDUpdated(0);
  f.SetWDUpdatedDays(12);
  f.SetInPoly(1);
  // The backslash parts a subfolder from the shape's name. The round-trip test writes no such
  // shape files, so the names have to survive without a file to match them.
  f.PolyName() = {"north\\Lake", "Town"};
  f.SetPolyCorrected(true);
  f.SetInRoute(0);
  f.RouteName() = {"Ridge"};
  f.SetRouteCorrected(true);
  f.SetRouteDistance(0.25);
  f.SetInPoints(1);
  f.PointsName() = {"Spots"};
  f.SetPointsCorrected(true);
  f.SetPointsDistance(3);
  f.TagHave() = {"Colour=red*", "Size=big"};
  f.TagNotHave() = {"Mood=sad"};
}

// The edited set goes into the controls, through a shown and closed dialog, and into a fresh set.
// That set starts from the defaults, so a field the controls fail to carry shows as a difference
// in the saved bytes.
TEST_F(FilterDlgTest, ASetThroughTheDialogComesBackTheSame) {
  EditAll(filter);
  const std::string before = fileOf(filter, "before");
  SaveToGUI(filter, *dlg);
  // The click has to be arranged beforehand, because exec does not return until the dialog is
  // closed.
  OnNextModal([](QWidget* w) { w->findChild<QPushButton*>("ButtonOK")->click(); });
  EXPECT_EQ(dlg->exec(), 1);
  TGeoFilter back;
  back.LoadDefault();
  LoadFromGUI(back, *dlg);
  EXPECT_EQ(fileOf(back, "before"), before);
  // Fields are also compared directly: if saving left one out, both files would still agree.
  EXPECT_EQ(back.PolyName(), (std::vector<std::string>{"north\\Lake", "Town"}));
  EXPECT_EQ(back.TagHave(), filter.TagHave());
  EXPECT_DOUBLE_EQ(back.RouteDistance(), 0.25);

  // The defaults survive too, with their grayed boxes and the event types the database does not hold.
  TGeoFilter defaults;
  defaults.LoadDefault();
  // At this point back still holds the edited values, so loading has to overwrite them with the
  // defaults, not just add to them.
  SaveToGUI(defaults, *dlg);
  LoadFromGUI(back, *dlg);
  EXPECT_EQ(fileOf(back, "x"), fileOf(defaults, "x"));
}

TEST_F(FilterDlgTest, DistancesShowInTheDisplayUnit) {
  cfg.metricsystem = 1;
  // The set keeps kilometres: 3.218688 km divided by 1.609344 is 2 miles, shown with three
  // decimals.
  filter.SetDistanceValue(1.609344 * 2);
  SaveToGUI(filter, *dlg);
  EXPECT_EQ(dlg->DistanceValue->text(), QStringLiteral("2.000"));
  EXPECT_EQ(dlg->DistanceUnit->text(), QStringLiteral("mi"));
  // Text that is no number is read as 0; the earlier distance is not kept.
  dlg->DistanceValue->setText(QStringLiteral("abc"));
  LoadFromGUI(filter, *dlg);
  EXPECT_EQ(filter.DistanceValue(), 0);
}

TEST_F(FilterDlgTest, TypeBoxesShowTheirStateAndTheGrayedOneFreesTheList) {
  // Kind 2 is the grayed state, in which the list does not count and is disabled.
  filter.SetTypeKind(2);
  filter.TypeNames().Clear();
  filter.SetWptKind(2);
  filter.SetHaveWaypoint(0);
  SaveToGUI(filter, *dlg);
  EXPECT_EQ(dlg->TypeBox->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(dlg->TypeBox->text(), QStringLiteral("Ignored"));
  EXPECT_FALSE(dlg->TypeList->isEnabled());
  EXPECT_EQ(dlg->WptBox->text(), QStringLiteral("Ignored"));
  for (int i = 0; i < dlg->WptList->count(); ++i)
    EXPECT_EQ(dlg->WptList->item(i)->checkState(), Qt::Unchecked);
  // "Some waypoint exists" unchecked: the waypoint criteria are off.
  EXPECT_FALSE(dlg->WptBox->isEnabled());
  EXPECT_FALSE(dlg->tri("HaveFinal")->isEnabled());

  // The types are the database's; a click turns the box and its caption.
  ASSERT_EQ(dlg->TypeList->count(), 2);
  // The Traditional Cache was stored first, yet Multi-cache leads, so the list does not follow the
  // order of storing.
  EXPECT_EQ(dlg->TypeList->item(0)->text(), QStringLiteral("Multi-cache"));
  dlg->TypeBox->click();  // grayed -> unchecked
  EXPECT_EQ(dlg->TypeBox->text(), QStringLiteral("None of the following:"));
  EXPECT_TRUE(dlg->TypeList->isEnabled());
  // The cycle runs grayed, unchecked, checked. A plain tristate QCheckBox would go from grayed
  // straight to checked.
  dlg->TypeBox->click();
  EXPECT_EQ(dlg->TypeBox->text(), QStringLiteral("One of the following:"));
  // A double-click reverses every item.
  dlg->TypeList->item(0)->setCheckState(Qt::Checked);
  // Item 0 is checked and item 1 is not, so the reversal swaps them, whichever item was
  // double-clicked.
  Q_EMIT dlg->TypeList->itemDoubleClicked(dlg->TypeList->item(1));
  EXPECT_EQ(dlg->TypeList->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dlg->TypeList->item(1)->checkState(), Qt::Checked);
  dlg->tri("HaveWaypoint")->click();
  EXPECT_TRUE(dlg->WptBox->isEnabled());
}

// One dialog is run four times, so each answer must also leave it fit to be shown again. Escape
// gives 13, the same as ButtonSub, and not the 0 that QDialog gives by default.
TEST_F(FilterDlgTest, ButtonsAnswerTheirResultsAndEscapeAnswersSub) {
  struct Case {
    const char* button;  // empty: the Escape key
    int result;
  };
  for (const Case& c : {Case{"ButtonSub", 13}, Case{"ButtonAdd", 6}, Case{"ButtonLoad", 12}, Case{"", 13}}) {
    OnNextModal([&c](QWidget* w) {
      if (*c.button)
        w->findChild<QPushButton*>(c.button)->click();
      else
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg->exec(), c.result) << c.button;
  }
  EXPECT_EQ(dlg->FamilyPrefix->maxLength(), 2);
}

TEST_F(FilterDlgTest, SetCommandsSaveLoadAndRefuseAnInvalidName) {
  QComboBox mainList;
  dlg->setMainFilterList(&mainList);
  SaveToGUI(filter, *dlg);
  dlg->tri("Archived")->setCheckState(Qt::Checked);
  // The slash would turn the name into a path, a file b in a folder a, so the set is refused
  // before anything is written.
  dlg->FilterName->setEditText(QStringLiteral("a/b"));
  dlg->findChild<QToolButton*>("FilterSave")->click();
  EXPECT_EQ(messages.named("MyErrorMessage"),
            (std::vector<std::string>{"MyErrorMessage(Invalid name: a/b)"}));
  EXPECT_EQ(filter.Archived(), 1);  // read from the controls all the same
  EXPECT_FALSE(std::filesystem::exists(env.path("data/a")));

  dlg->FilterName->setEditText(QStringLiteral("Mine"));
  dlg->findChild<QToolButton*>("FilterSave")->click();
  EXPECT_TRUE(std::filesystem::exists(env.path("data/Mine.hxf")));
  // Both lists know the set, "Default" first though it has no file; the main list selects the saved one.
  ASSERT_EQ(mainList.count(), 2);
  EXPECT_EQ(mainList.itemText(0), QStringLiteral("Default"));
  EXPECT_EQ(mainList.currentText(), QStringLiteral("Mine"));
  EXPECT_EQ(dlg->FilterName->count(), 2);

  // Reset, then load the set by its name.
  dlg->findChild<QToolButton*>("FilterDefault")->click();
  EXPECT_EQ(filter.Archived(), 0);
  EXPECT_EQ(dlg->tri("Archived")->checkState(), Qt::Unchecked);
  // Index 1 is "Mine", after "Default". Selecting an item from code does not emit activated, which
  // Qt keeps for the user's choice, so the test emits it itself.
  dlg->FilterName->setCurrentIndex(1);
  Q_EMIT dlg->FilterName->activated(1);
  EXPECT_EQ(filter.Archived(), 1);
  EXPECT_EQ(dlg->tri("Archived")->checkState(), Qt::Checked);

  // "Default" without a file: the built-in set, shown by its translated name.
  dlg->FilterName->setCurrentIndex(0);
  Q_EMIT dlg->FilterName->activated(0);
  // The set held 1 from "Mine", so 0 shows that the defaults really replaced it.
  EXPECT_EQ(filter.Archived(), 0);
  EXPECT_EQ(dlg->FilterName->currentText(), QStringLiteral("Default"));
  EXPECT_EQ(mainList.currentIndex(), 0);

  // Delete asks; No keeps the file, Yes removes it.
  dlg->FilterName->setEditText(QStringLiteral("Mine"));
  // The recorded message box has not been told to answer Yes yet, so this first question counts as
  // a No.
  dlg->findChild<QToolButton*>("FilterDelete")->click();
  EXPECT_TRUE(std::filesystem::exists(env.path("data/Mine.hxf")));
  messages.confirmAnswer = mrYes;
  dlg->findChild<QToolButton*>("FilterDelete")->click();
  EXPECT_FALSE(std::filesystem::exists(env.path("data/Mine.hxf")));
  // Only "Default" is left, as it is listed without needing a file.
  EXPECT_EQ(mainList.count(), 1);
  EXPECT_EQ(messages.named("MyConfirmMessage").back(), "MyConfirmMessage(Delete filter set: Mine?)");
}

TEST_F(FilterDlgTest, ShowingFillsCountriesTagCategoriesAndShapes) {
  // The category and the shapes are added after the dialog was built, so they can appear only if
  // showing it reads them anew.
  GeoDB().ExecSQL("INSERT INTO geotagcategory(value) VALUES('Colour')");
  std::filesystem::create_directories(env.path("data/polygon/north"));
  env.writeFile("data/polygon/Town.txt", "50 14\n");
  SaveToGUI(filter, *dlg);
  OnNextModal([](QWidget* w) { w->findChild<QPushButton*>("ButtonOK")->click(); });
  dlg->exec();
  // Both caches have this country, and it is found at the first place.
  EXPECT_EQ(dlg->CountryBox->findText(QStringLiteral("Czech Republic")), 0);
  EXPECT_GE(dlg->TagHaveCategory->findText(QStringLiteral("Colour")), 0);
  // Only Town is a shape here; the folder "north" counts as a category and not as an item.
  ASSERT_EQ(dlg->PolygonTab->AvailableList->count(), 1);
  EXPECT_EQ(dlg->PolygonTab->CategoryBox->count(), 2);  // the folder itself and "north"
  // The tag editors add a row for the chosen category.
  dlg->TagHaveCategory->setEditText(QStringLiteral("Colour"));
  dlg->findChild<QPushButton*>("TagHaveAdd")->click();
  ASSERT_EQ(dlg->TagHaveGrid->rowCount(), 1);
  // Column 1 holds the value. Joined to the row's category by an equals sign, it gives
  // "Colour=red" when the set is read back.
  dlg->TagHaveGrid->item(0, 1)->setText(QStringLiteral("red"));
  LoadFromGUI(filter, *dlg);
  EXPECT_EQ(filter.TagHave(), (std::vector<std::string>{"Colour=red"}));
}

}  // namespace
}  // namespace hx::test
