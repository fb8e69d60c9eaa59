// The column editor on its own and from the main window, and the column set's header drag.

#include "app/gui/columns/viewform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include "app/gui/list/worklistmodel.h"
#include "core/util/inifile.h"
#include "tests/app/gui/mainform_fixture.h"

namespace hx {
namespace {

// Runs the column editor both alone and from the main window, checking edits against the column
// set it works on. The set's column ids, read in order, are the common measure: a test changes the
// set through the widgets or the list's header, then compares the ids. Editor tests through the
// window answer a modal dialog from a callback; the others build the form directly and load its
// set before showing it. What is saved lands in the fixture's data folder.
class ViewFormTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(form->DBopen("harlix"));
  }
  static std::vector<int> ids(const TColList& set) {
    std::vector<int> out;
    for (int i = 0; i < set.Count(); ++i)
      out.push_back(set.Items(i)->id());
    return out;
  }
  // Opens the editor from the window's action; act works on it and answers OK (true) or Cancel.
  void runEditor(const std::function<bool(TViewForm&)>& act) {
    // Shows that the callback really ran: without it, an action that opens no dialog would skip
    // the checks in act and still pass.
    bool seen = false;
    // Must be set before the trigger below, which returns only after the dialog is answered; the
    // captured locals are still alive then.
    test::OnNextModal([&](QWidget* w) {
      auto* v = dynamic_cast<TViewForm*>(w);
      ASSERT_NE(v, nullptr);
      seen = true;
      if (act(*v))
        v->accept();
      else
        v->reject();
    });
    form->action(QStringLiteral("ColumnEditorAction"))->trigger();
    EXPECT_TRUE(seen);
  }
};

const std::vector<int> kDefaultIds{1, 2, 3, 4, 5, 6, 7, 8};

TEST_F(ViewFormTest, CancelLeavesTheListsColumnsAndOkTakesTheEditedSet) {
  ASSERT_EQ(ids(form->ColDef), kDefaultIds);
  runEditor([](TViewForm& v) {
    EXPECT_EQ(v.ListBox2->count(), 8);
    v.ListBox1->setCurrentRow(6);  // Name
    v.AddExecute();
    v.ListBox2->setCurrentRow(0);
    v.RemoveExecute();
    // The add put a second 6 at the end, so a column may occur twice; the removal then took id 1
    // from the front.
    EXPECT_EQ(ids(v.ColConf), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 6}));
    return false;
  });
  EXPECT_EQ(ids(form->ColDef), kDefaultIds);
  EXPECT_EQ(form->Tree1->listModel()->columnCount(), 8);

  runEditor([](TViewForm& v) {
    v.ListBox1->setCurrentRow(0);  // a tag column
    v.AddExecute();
    // Eight default columns fill indexes 0 to 7, so the added one is at 8.
    EXPECT_EQ(v.ColConf.Items(8)->IdString(), "Tag: ");
    EXPECT_TRUE(v.ComboBox2->isEnabled());
    v.ComboBox2->setEditText(QStringLiteral("colour"));
    v.SetExecute();
    return true;
  });
  ASSERT_EQ(form->ColDef.Count(), 9);
  EXPECT_EQ(form->ColDef.Items(8)->category(), "colour");
  EXPECT_EQ(form->Tree1->listModel()->columnCount(), 9);
  EXPECT_TRUE(std::filesystem::exists(dataFile("Default.hcl")));
}

TEST_F(ViewFormTest, UpKeepsTheColumnsProperties) {
  TViewForm v;
  v.ColConf.LoadDefault();
  v.show();
  v.ListBox2->setCurrentRow(3);  // Distance
  v.Edit1->setText(QStringLiteral("Dist"));
  v.SpinEdit1->setValue(77);
  v.ComboBox1->setCurrentIndex(ca_center);
  v.SetExecute();
  v.UpButton->click();
  // Row 3 held id 4; moving up swaps it with id 3 at row 2, and the edited properties must travel
  // with it.
  EXPECT_EQ(ids(v.ColConf), (std::vector<int>{1, 2, 4, 3, 5, 6, 7, 8}));
  const TColRec* moved = v.ColConf.Items(2);
  EXPECT_EQ(moved->caption(), "Dist");
  EXPECT_EQ(moved->width(), 77);
  EXPECT_EQ(moved->align(), ca_center);
  // The selection follows the moved column, so a further click would move the same one again.
  EXPECT_EQ(v.ListBox2->currentRow(), 2);
  EXPECT_EQ(v.Edit1->text(), QStringLiteral("Dist"));
  v.ListBox2->setCurrentRow(0);
  v.UpButton->click();  // already first
  EXPECT_EQ(v.ColConf.Items(0)->id(), 1);
}

TEST_F(ViewFormTest, SortByAzimuthOnlyForTheDistanceColumn) {
  TViewForm v;
  v.ColConf.LoadDefault();
  v.ColConf.SetColumn(3);  // Distance
  v.show();
  v.PageControl1->setCurrentIndex(1);
  EXPECT_TRUE(v.SortByColumn->isChecked());
  EXPECT_TRUE(v.CheckBox2->isEnabled());
  v.ComboBox4->setCurrentIndex(0);
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
  // itself.
  Q_EMIT v.ComboBox4->activated(0);  // ID
  EXPECT_EQ(v.ColConf.Column(), 0);
  EXPECT_FALSE(v.CheckBox2->isEnabled());
  v.SortNone->setChecked(true);
  // -1 stands for no sort column; choosing to sort again takes the column still shown in the box,
  // here 0.
  EXPECT_EQ(v.ColConf.Column(), -1);
  EXPECT_FALSE(v.ComboBox4->isEnabled());
  EXPECT_FALSE(v.ComboBox5->isEnabled());
  v.SortByColumn->setChecked(true);
  EXPECT_EQ(v.ColConf.Column(), 0);
  EXPECT_EQ(v.ComboBox4->currentIndex(), 0);
}

TEST_F(ViewFormTest, SetNamesBecomePlainFileNamesInTheDataFolder) {
  TViewForm v;
  v.ColConf.LoadByName("Default");
  v.show();
  for (const char* bad : {"../evil", "a/b", ".."}) {
    v.ComboBox6->setEditText(QString::fromUtf8(bad));
    v.SaveSetButton->click();
  }
  EXPECT_EQ(errors().size(), 3u);
  // The data folder lies directly under the root, so "../evil" taken literally would have landed
  // here.
  EXPECT_FALSE(std::filesystem::exists(env.root() / "evil.hcl"));
  v.ComboBox6->setEditText(QStringLiteral("Mine"));
  v.SaveSetButton->click();
  EXPECT_TRUE(std::filesystem::exists(dataFile("Mine.hcl")));
  EXPECT_EQ(v.ComboBox6->currentText(), QStringLiteral("Default"));  // the set loaded last
  EXPECT_GE(v.ComboBox6->findText(QStringLiteral("Mine")), 0);
  messages->confirmAnswer = mrYes;
  // Saving put the box back to "Default", so the name has to be typed again before the deletion.
  v.ComboBox6->setEditText(QStringLiteral("Mine"));
  v.DeleteSetButton->click();
  EXPECT_FALSE(std::filesystem::exists(dataFile("Mine.hcl")));
}

TEST_F(ViewFormTest, HeaderDragMovesTheColumnInTheSetAndSavesItsFile) {
  form->Tree1->header()->moveSection(2, 0);
  EXPECT_EQ(ids(form->ColDef), (std::vector<int>{3, 1, 2, 4, 5, 6, 7, 8}));
  // The new order lives in the set, and the header's own order is back to plain: visual 0 is
  // logical 0. Were the header to keep its move as well, the column would be shifted twice.
  EXPECT_EQ(form->Tree1->header()->logicalIndex(0), 0);
  EXPECT_EQ(form->Tree1->listModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Status"));
  TMemIniFile ini(dataFile("Default.hcl").string());
  // The fallback 0 is no id of the default set, so a missing key cannot pass for the moved column.
  EXPECT_EQ(ini.ReadInteger("column_0", "id", 0), 3);
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace hx
