// The main window's filter dialog, filter-set box, "Filtered search" image and list-file actions.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextDocument>

#include "app/gui/filter/filterdlg.h"
#include "app/gui/filter/filtergui.h"
#include "app/gui/list/worklistmodel.h"
#include "model/geofilter.h"
#include "scripting/host/geoscript.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

class MainFilterTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(form->DBopen("gen"));
    test::GenerateCaches(*CacheDB, 3, 1);
  }
  QSet<QString> codes() {
    TWorkListModel& m = *form->Tree1->listModel();
    QSet<QString> out;
    for (int r = 0; r < m.rowCount(); ++r)
      out << m.index(r, TWorkListModel::ColCode).data().toString();
    return out;
  }
  // Runs "Filter" and closes the dialog with the button (empty: the Escape key), after edit.
  void filterDialog(const char* button, const std::function<void(TFilterDlg&)>& edit = {}) {
    test::OnNextModal([button, edit](QWidget* w) {
      auto* dlg = static_cast<TFilterDlg*>(w);
      if (edit)
        edit(*dlg);
      if (*button)
        dlg->findChild<QPushButton*>(button)->click();
      else
        QTest::keyClick(dlg, Qt::Key_Escape);
    });
    form->action("SetFilter")->trigger();
  }
  std::string file(const std::string& name) const { return dataFile(name).string(); }
};

TEST_F(MainFilterTest, FilterDialogAnswersLoadAddSubOrNothingAndAlwaysKeepsTheEdits) {
  ASSERT_TRUE(form->action("SetFilter")->isEnabled());
  filterDialog("ButtonLoad");
  EXPECT_EQ(codes(), QSet<QString>({"GC1", "GC2", "GC3"}));
  // Escape is "Sub": the matching lines go; the edit made before it is kept.
  filterDialog("", [](TFilterDlg& d) { d.tri("Own")->setCheckState(Qt::Unchecked); });
  EXPECT_EQ(form->GUIfilter.Own(), 0);
  EXPECT_TRUE(codes().isEmpty());
  filterDialog("ButtonAdd");
  EXPECT_EQ(codes().size(), 3);
  // OK only keeps the set: a filter nothing passes leaves the list as it is.
  filterDialog("ButtonOK", [](TFilterDlg& d) { d.tri("Own")->setCheckState(Qt::Checked); });
  EXPECT_EQ(form->GUIfilter.Own(), 1);
  EXPECT_EQ(codes().size(), 3);
  filterDialog("ButtonLoad");
  EXPECT_TRUE(codes().isEmpty());
  EXPECT_TRUE(errors().empty());
}

// A script's TGeoFilter takes the dialog's criteria (LoadFromGUI) and puts its own into the dialog
// (SaveToGUI); without the dialog registered both are run-time errors.
TEST_F(MainFilterTest, ScriptsTakeTheFilterDialogsSetAndPutOneIntoIt) {
  const std::string source =
      "function Run: string; var f: TGeoFilter;\n"
      "begin f := TGeoFilter.create; f.LoadFromGUI; Result := IntToStr(f.Own) + IntToStr(f.Found);\n"
      "  f.Own := 0; f.Found := 1; f.SaveToGUI; f.Free; end;\nbegin end.\n";
  auto run = [&source] {
    TGeoScript script;
    if (!script.CompileStrings(source, "gui.pas") || !script.PrepareRun())
      return "compile: " + script.LastError;
    try {
      return script.RunFunction("Run");
    } catch (const EScriptAbort&) {
      return std::string("aborted");
    }
  };
  EXPECT_EQ(run(), "aborted");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("The filter dialog is not available"), std::string::npos) << errors()[0];
  TFilterGUIService service([this]() -> TFilterDlg& { return *form->FilterDlg(); });
  TFilterDlg& dlg = *form->FilterDlg();
  dlg.tri("Own")->setCheckState(Qt::Checked);
  dlg.tri("Found")->setCheckState(Qt::Unchecked);
  EXPECT_EQ(run(), "10");
  EXPECT_EQ(dlg.tri("Own")->checkState(), Qt::Unchecked);
  EXPECT_EQ(dlg.tri("Found")->checkState(), Qt::Checked);
}

TEST_F(MainFilterTest, FilterSetBoxLoadsTheSetWithoutFillingTheList) {
  {
    TGeoFilter archived;
    archived.LoadDefault();
    archived.SetArchived(1);
    archived.SaveToName("Archived");
  }
  LoadFilterList(form->ComboBox2);
  ASSERT_TRUE(form->ComboBox2->isEnabled());
  const int i = form->ComboBox2->findText("Archived");
  ASSERT_GE(i, 0);
  form->ComboBox2->setCurrentIndex(i);
  Q_EMIT form->ComboBox2->activated(i);
  EXPECT_EQ(form->GUIfilter.FilterName(), "Archived");
  EXPECT_EQ(form->GUIfilter.Archived(), 1);
  EXPECT_EQ(form->FilterDlg()->FilterName->currentText(), "Archived");
  EXPECT_TRUE(codes().isEmpty());
  // A script's filter file shows in the box too.
  form->FilterLoadFile(file("Archived.hxf"));
  EXPECT_EQ(form->ComboBox2->currentText(), "Archived");
  // A missing file gives the defaults, shown by their name.
  form->FilterLoadFile(file("none.hxf"));
  EXPECT_EQ(form->ComboBox2->currentText(), "Default");
}

// A set whose file has an upper-case extension is listed, and choosing it loads that file.
TEST_F(MainFilterTest, FilterSetBoxLoadsASetWithAnUpperCaseExtension) {
  const std::filesystem::path onDisk = dataFile("Archived.HXF");
  {
    TGeoFilter archived;
    archived.LoadDefault();
    archived.SetArchived(1);
    archived.SaveToFile(onDisk.string());
  }
  LoadFilterList(form->ComboBox2);
  const int i = form->ComboBox2->findText("Archived");
  ASSERT_GE(i, 0);
  form->ComboBox2->setCurrentIndex(i);
  Q_EMIT form->ComboBox2->activated(i);
  EXPECT_EQ(form->GUIfilter.FilterName(), "Archived");
  EXPECT_EQ(form->GUIfilter.Archived(), 1);
}

// The dialog is made when first wanted; until then the box alone follows the set, and the dialog made later
// shows the name the box shows.
TEST_F(MainFilterTest, FilterDialogMadeLateShowsTheSetsName) {
  {
    TGeoFilter archived;
    archived.LoadDefault();
    archived.SetArchived(1);
    archived.SaveToName("Archived");
  }
  LoadFilterList(form->ComboBox2);
  form->FilterLoadFile(file("Archived.hxf"));
  EXPECT_EQ(form->findChild<QDialog*>("FilterDlg"), nullptr);
  EXPECT_EQ(form->ComboBox2->currentText(), "Archived");
  ASSERT_NE(form->FilterDlg(), nullptr);
  EXPECT_EQ(form->FilterDlg()->FilterName->currentText(), "Archived");
  EXPECT_EQ(form->FilterDlg(), form->FilterDlg());
  // A set name no item shows selects none.
  form->ComboBox2->clear();
  form->ComboBox2->addItem("Default");
  form->ComboBox2->setCurrentIndex(0);
  TFilterDlg* made = form->FilterDlg();
  form->FilterLoadFile(file("Archived.hxf"));
  EXPECT_EQ(form->ComboBox2->currentIndex(), -1);
  EXPECT_EQ(made->FilterName->currentText(), "Archived");
  form->FilterLoadFile(file("none.hxf"));
  EXPECT_EQ(form->ComboBox2->currentText(), "Default");
  EXPECT_EQ(made->FilterName->currentText(), "Default");
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainFilterTest, FilteredSearchShowsItsStateByItsImage) {
  QAction* find = form->action("FindFilter");
  const qint64 off = find->icon().cacheKey();
  find->trigger();
  EXPECT_TRUE(find->isChecked());
  EXPECT_NE(find->icon().cacheKey(), off);
  find->trigger();
  EXPECT_EQ(find->icon().cacheKey(), off);
}

TEST_F(MainFilterTest, ListFileActionsKeepTheListNameBox) {
  const std::string work = file("lists/work.hxt");
  env.writeFile("data/lists/work.hxt", "GC1\r\nGC2\r\n");
  env.writeFile("data/lists/more.hxt", "GC3\r\n");
  env.writeFile("data/lists/less.hxt", "GC1\r\n");

  messages->chosenFile = work;
  form->action("OpenListAction")->trigger();
  EXPECT_EQ(form->Edit2->text(), "work");
  EXPECT_EQ(form->Edit2->toolTip().toStdString(), work);
  EXPECT_EQ(codes(), QSet<QString>({"GC1", "GC2"}));
  messages->chosenFile = file("lists/more.hxt");
  form->action("AddListAction")->trigger();
  messages->chosenFile = file("lists/less.hxt");
  form->action("SubListAction")->trigger();
  EXPECT_EQ(codes(), QSet<QString>({"GC2", "GC3"}));
  EXPECT_EQ(form->Edit2->text(), "work") << "adding and subtracting keep the name";

  // "Save List..." writes to the named file, keeping the old one.
  form->action("SaveListAction")->trigger();
  EXPECT_EQ(test::ReadFileBytes(work + ".bak"), "GC1\r\nGC2\r\n");
  EXPECT_EQ(test::ReadFileBytes(work).size(), 10u);

  form->action("NewListAction")->trigger();
  EXPECT_TRUE(codes().isEmpty());
  EXPECT_TRUE(form->Edit2->text().isEmpty());
  EXPECT_TRUE(form->Edit2->toolTip().isEmpty());
  // Without a name it asks like "Save List as..."; a cancelled dialog writes nothing.
  messages->chosenFile.clear();
  form->action("SaveListAction")->trigger();
  EXPECT_TRUE(messages->called("SaveDlg"));
  messages->chosenFile = file("saved");
  form->action("SaveListAction")->trigger();
  EXPECT_TRUE(std::filesystem::exists(file("saved.hxt")));
  EXPECT_EQ(form->Edit2->text(), "saved");
  EXPECT_EQ(messages->named("OpenDlg").front(),
            "OpenDlg(Open List...," + DataDir() + "," + kListOpenFilter + ",)");
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainFilterTest, AListFileNameThatLooksLikeMarkupShowsAndSavesAsItIs) {
  const std::string odd = file("lists/<i>odd.hxt");
  env.writeFile("data/lists/<i>odd.hxt", "GC1\r\n");
  messages->chosenFile = odd;
  form->action("OpenListAction")->trigger();
  // What the box's tooltip shows: markup is read as markup only when the text looks like it.
  const QString hint = form->Edit2->toolTip();
  QTextDocument shown;
  if (Qt::mightBeRichText(hint))
    shown.setHtml(hint);
  else
    shown.setPlainText(hint);
  EXPECT_EQ(shown.toPlainText().toStdString(), odd);
  form->action("SaveListAction")->trigger();
  EXPECT_EQ(test::ReadFileBytes(odd + ".bak"), "GC1\r\n") << "saved over the file it came from";
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainFilterTest, ByFileAndByFolderContentMarkTheCodesTheFilesName) {
  const auto gpx = test::SourceDir() / "tests/fixtures/gpsbabel/GC7FA4.gpx";
  messages->chosenFile = gpx.string();
  form->action("OpenByFilePlus")->trigger();
  EXPECT_EQ(codes(), QSet<QString>({"GC7FA4"}));
  std::filesystem::create_directories(dataFile("byfolder"));
  std::filesystem::copy_file(gpx, dataFile("byfolder/GC7FA4.gpx"));
  messages->chosenDir = file("byfolder");
  form->action("OpenByDirMinus")->trigger();
  EXPECT_TRUE(codes().isEmpty());
  EXPECT_EQ(messages->named("AdvSelectDirectory").front(),
            "AdvSelectDirectory(Loading by file...," + file("import") + ")");
  EXPECT_TRUE(std::filesystem::is_directory(file("import")));
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainFilterTest, ByFileContentTakesSeveralFilesInTheirChosenOrder) {
  const auto gpx = [this](const std::string& name, const std::string& code) {
    return env.writeFile(name, "<gpx><wpt lat=\"1\" lon=\"2\"><name>" + code + "</name></wpt></gpx>")
        .string();
  };
  const std::string one = gpx("one.gpx", "GC1"), two = gpx("two.gpx", "GC2"), three = gpx("three.gpx", "GC3");
  // Each file adds its cache and the line added last has the focus: the last file chosen.
  for (const auto& [chosen, last] : {std::pair{one + "\n" + two, "GC2"}, {two + "\n" + one, "GC1"}}) {
    form->action("NewListAction")->trigger();
    messages->chosenFile = chosen;
    form->action("OpenByFilePlus")->trigger();
    EXPECT_EQ(codes(), QSet<QString>({"GC1", "GC2"}));
    EXPECT_EQ(form->WorkList().FocusedNode(), MainWindow().FindGeoID(last)) << last;
  }
  messages->chosenFile = three;
  form->action("OpenByFilePlus")->trigger();
  messages->chosenFile = one + "\n" + three;
  form->action("OpenByFileMinus")->trigger();
  EXPECT_EQ(codes(), QSet<QString>({"GC2"}));
  EXPECT_EQ(messages->named("OpenFilesDlg").back(),
            "OpenFilesDlg(Subtract by File Content...," + DataDir() + "," + kListByFileFilter + ")");
  // Cancelled: nothing changes.
  messages->chosenFile.clear();
  form->action("OpenByFileMinus")->trigger();
  EXPECT_EQ(codes(), QSet<QString>({"GC2"}));
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace hx
