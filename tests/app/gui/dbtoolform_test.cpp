// The database tools dialog reached from the main window: its defaults, its pickers and one archive run.

#include "app/gui/dbtoolform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "core/env/files.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/support/fixedclock.h"

namespace hx {
namespace {

class DbToolFormTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(form->DBopen("home"));
    CacheDB->ExecSQL(
        "INSERT INTO geocache (id, dtupdate, country, state) VALUES ('GC1', 20240101, 'Czechia', "
        "'Jihomoravsk\xC3\xBD kraj'), ('GC2', 20240310, 'Czechia', 'Praha'), ('GC3', 20231201, '', '')");
  }
  test::FixedClock clock_{2024, 3, 15, 10, 30};
};

QStringList items(QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i)
    out << box->itemText(i);
  out.sort();
  return out;
}

TEST_F(DbToolFormTest, DefaultsPickersAndListNameFollowTheDate) {
  QAction* a = form->action(QStringLiteral("DbTools"));
  ASSERT_TRUE(a->isEnabled());
  TDbToolForm* dialog = nullptr;
  test::OnNextModal([&dialog](QWidget* w) {
    dialog = qobject_cast<TDbToolForm*>(w);
    w->close();
  });
  a->trigger();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Database Tools"));
  EXPECT_EQ(dialog->DateTimePicker1->date(), QDate(2024, 3, 1));  // today - 14
  EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("archive_20240301"));
  EXPECT_FALSE(dialog->Edit1->isEnabled());
  EXPECT_EQ(items(dialog->ComboBox1), QStringList{"Czechia"});
  EXPECT_EQ(items(dialog->ComboBox2), (QStringList{QString::fromUtf8("Jihomoravsk\xC3\xBD kraj"), "Praha"}));

  dialog->DateTimePicker1->setDate(QDate(2024, 1, 31));
  EXPECT_EQ(dialog->Edit1->text(), QStringLiteral("archive_20240131"));
  dialog->CheckBox1->setChecked(true);
  EXPECT_TRUE(dialog->Edit1->isEnabled());

  // The typed texts stay when the pickers are filled again (the dialog is kept between shows).
  dialog->ComboBox1->setEditText(QStringLiteral("Czech"));
  dialog->ComboBox2->setEditText(QStringLiteral("Praha"));
  CacheDB->ExecSQL("INSERT INTO geocache (id, country) VALUES ('GC4', 'Slovakia')");
  test::OnNextModal([](QWidget* w) { w->close(); });
  a->trigger();
  EXPECT_EQ(form->findChildren<TDbToolForm*>().size(), 1);
  EXPECT_EQ(dialog->ComboBox1->currentText(), QStringLiteral("Czech"));
  EXPECT_EQ(dialog->ComboBox2->currentText(), QStringLiteral("Praha"));
  EXPECT_EQ(items(dialog->ComboBox1), (QStringList{"Czechia", "Slovakia"}));
}

TEST_F(DbToolFormTest, ArchiveAsksWithTheCountAndSavesTheList) {
  TDbToolForm dialog(form.get());
  dialog.CheckBox1->setChecked(true);
  messages->confirmAnswer = mrYes;
  dialog.BitBtn6->click();
  EXPECT_EQ(messages->named("MyConfirmMessage"),
            std::vector<std::string>{"MyConfirmMessage(Archive 2 points?)"});
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache WHERE cachestatus=2"), 2);
  EXPECT_EQ(FileToString(dataFile("archive_20240301.hxt").string()).size(), 10u);  // two codes, CR LF each

  // Again: nothing is left to archive, which the user is told instead of being asked about 0 points.
  std::filesystem::remove(dataFile("archive_20240301.hxt"));
  dialog.BitBtn6->click();
  EXPECT_EQ(messages->named("MyConfirmMessage").size(), 1u);
  ASSERT_EQ(messages->named("MyShowMessage").size(), 1u);
  EXPECT_NE(messages->named("MyShowMessage")[0].find("nothing to archive"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dataFile("archive_20240301.hxt"))) << "no list of nothing";

  // A name with a folder in it is refused before anything is asked.
  dialog.Edit1->setText(QStringLiteral("../out"));
  dialog.BitBtn3->click();
  EXPECT_EQ(errors(), std::vector<std::string>{"MyErrorMessage(Invalid name: ../out)"});
  EXPECT_EQ(messages->named("MyConfirmMessage").size(), 1u);
}

}  // namespace
}  // namespace hx
