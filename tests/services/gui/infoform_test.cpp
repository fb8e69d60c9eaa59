/*
 * Checks the import result window by running small imports and letting a timer operate the modal
 * window. Each test arms the timer first and then calls ImportInfoEnd, whose modal loop lets the
 * timer fire; the callback inspects the form, and then the named button is clicked. The flag set
 * in the callback proves that its checks ran at all.
 */
#include "services/gui/infoform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "model/worklist.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  static auto* a = new QApplication(argc, argv);
  return *a;
}

// Presses a button of the result window once it is the active modal window; never waits for a user.
void pressWhenShown(const char* buttonText, std::function<void(TInfoForm&)> check) {
  // Has to be armed before the window opens, since the caller is blocked while the window is
  // modal. buttonText is kept as a pointer, so it must outlive the timer; the string literals
  // passed here do.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, buttonText, check] {
    auto* form = qobject_cast<TInfoForm*>(QApplication::activeModalWidget());
    if (!form)
      return;
    // Stopped first, so that an event loop started by check or by the click cannot run this a
    // second time.
    timer->stop();
    timer->deleteLater();
    check(*form);
    for (QPushButton* b : form->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(buttonText))
        b->click();
  });
  timer->start();
}

class InfoFormTest : public ImportTest {
 protected:
  InfoFormTest() { app(); }
};

TEST_F(InfoFormTest, ShowsCountsAndWarningsAndViewAddedLoadsTheNewCaches) {
  // GC0001 is stored before the import and so counts as updated, while GC0002 counts as added. The
  // broken bad.gpx still counts as a file, which makes 2.
  TGeo old;
  old.SetID("GC0001");
  old.SetDefault();
  old.Save();
  importText("q.gpx",
             "<gpx><wpt lat=\"1\" lon=\"1\"><name>GC0001</name><urlname>A</urlname></wpt>"
             "<wpt lat=\"1\" lon=\"1\"><name>GC0002</name><urlname>B</urlname></wpt></gpx>");
  importText("bad.gpx", "<gpx");
  TWorkList list;
  ImportWorkList() = &list;
  RegisterInfoForm(nullptr);
  bool checked = false;
  pressWhenShown("View &Added", [&](TInfoForm& form) {
    checked = true;
    EXPECT_EQ(form.countLabel("Imported Points", "Added:")->text(), "1");
    EXPECT_EQ(form.countLabel("Imported Points", "Updated:")->text(), "1");
    EXPECT_EQ(form.countLabel("Overall statistics", "Count of files:")->text(), "2");
    ASSERT_EQ(form.ListBox1->count(), 1);
    EXPECT_EQ(form.ListBox1->item(0)->text(), "bad.gpx: Error");  // drawn red, without its "#"
    EXPECT_TRUE(form.ViewButton->isEnabled());
    EXPECT_TRUE(form.ViewAddedButton->isEnabled());
  });
  ImportInfoEnd();
  EXPECT_TRUE(checked);
  EXPECT_NE(list.memNodeById("GC0002"), nullptr);
  EXPECT_EQ(list.memNodeById("GC0001"), nullptr);
}

TEST_F(InfoFormTest, NothingImportedDisablesTheViewButtons) {
  RegisterInfoForm(nullptr);
  bool checked = false;
  pressWhenShown("&OK", [&](TInfoForm& form) {
    checked = true;
    EXPECT_FALSE(form.ViewButton->isEnabled());
    EXPECT_FALSE(form.ViewAddedButton->isEnabled());
  });
  ImportInfoEnd();
  EXPECT_TRUE(checked);
  EXPECT_EQ(ReadFileBytes(DataDir() + "/LastImport.hxt"), "");
}

}  // namespace
}  // namespace hx::test
