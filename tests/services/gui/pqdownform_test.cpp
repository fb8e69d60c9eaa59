/*
 * Edits download profiles through the modal editor and checks what ends up in the ini files.
 * OnEditor arms a timer, then EditPqDown opens the window and its modal loop lets the timer run
 * the given function, which fills the fields and accepts or rejects. After EditPqDown is done, the
 * tests look at its result or exception, the recorded messages and the files in the pqdown folder.
 */
#include "services/gui/pqdownform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>

#include "core/env/files.h"
#include "core/util/inifile.h"
#include "services/download/pqdownconfig.h"
#include "tests/services/download/download_fixture.h"
#include "tests/support/doubles.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// argc and argv are static, since QApplication refers to them as long as it lives.
void EnsureQApp() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  if (!qApp)
    new QApplication(argc, argv);
}

// Runs fn on the editor once it shows modally.
void OnEditor(std::function<void(TPqDownForm&)> fn) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // Counts the polls that find no window: at the 500th, after about 5 seconds at 10 ms each, the
  // timer gives up and fn is not called. The counter sits behind a pointer because the lambda's
  // own captures are const.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn, tries] {
    auto* form = qobject_cast<TPqDownForm*>(QApplication::activeModalWidget());
    if (!form && ++*tries < 500)
      return;
    timer->stop();
    timer->deleteLater();
    if (form)
      fn(*form);
  });
  timer->start();
}

class PqDownFormTest : public DownloadTest {
 protected:
  PqDownFormTest() {
    EnsureQApp();
    scripts_.plugins = {data("script/Get/get.hxd.pas").string(), data("script/Fix.hxp.pas").string()};
  }
  RecordingMessages messages_;
  RecordingScriptServices scripts_;
};

TEST_F(PqDownFormTest, AnEmptyNameKeepsTheEditorOpen) {
  bool stillOpen = false;
  OnEditor([&](TPqDownForm& f) {
    f.Edit1->setText("  ");
    // Two spaces count as no name, so this accept reports the error and leaves the window open.
    // The second accept saves, with the slash of a/b turned into an underscore in the file name.
    f.accept();
    stillOpen = f.isVisible();
    f.Edit1->setText("a/b");
    f.accept();
  });
  EXPECT_TRUE(EditPqDown(""));
  EXPECT_TRUE(stillOpen);
  EXPECT_THAT(messages_.named("MyErrorMessage"),
              ::testing::ElementsAre("MyErrorMessage(You must enter a profile name!)"));
  EXPECT_TRUE(fs::exists(data("pqdown/a_b.ini")));
}

TEST_F(PqDownFormTest, SwitchingKindKeepsOnlyTheNewKindsFieldsAndARenameDropsTheOldFile) {
  TPqDownConfig p;
  p.name = "mail";
  p.pop3type = 0;
  p.pop3server = "pop.example.org:995";
  p.pop3user = "joe";
  p.pop3pass = "pw";
  p.pop3crypt = 2;
  p.pop3del = true;
  p.rate = 7;
  PqDownSave(p);
  PqDownSaveLastRun(p);
  OnEditor([](TPqDownForm& f) {
    EXPECT_EQ(f.ProfileControl->currentIndex(), 0);
    EXPECT_EQ(f.Pop3.server->text(), "pop.example.org:995");
    EXPECT_EQ(f.Pop3.pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.Pop3.security->currentIndex(), 2);
    EXPECT_NE(f.LastRun->text(), "---");
    EXPECT_EQ(f.ComboBox3->currentText(), "7");
    EXPECT_EQ(f.DownScript->count(), 2);
    EXPECT_EQ(f.DownScript->itemText(0), "Get/get.hxd.pas") << "shown relative to the script folder";
    f.Edit1->setText("web");
    // The page index is what downtype stores, here 3, and the address typed on this page lands in
    // downserver.
    f.ProfileControl->setCurrentIndex(3);
    f.HttpUrl->setText("https://example.org/x.gpx");
    f.HttpUnread->setChecked(true);
    f.ComboBox3->setCurrentText(" 3x ");
    f.accept();
  });
  ASSERT_TRUE(EditPqDown("mail"));
  EXPECT_FALSE(fs::exists(data("pqdown/mail.ini"))) << "a rename deletes the old file";
  TMemIniFile ini(data("pqdown/web.ini").string());
  // In these reads the default differs from the expected value, so a missing key fails the check
  // instead of passing it.
  EXPECT_EQ(ini.ReadInteger("pqdown", "downtype", -1), 3);
  EXPECT_EQ(ini.ReadString("pqdown", "downserver", ""), "https://example.org/x.gpx");
  EXPECT_EQ(ini.ReadString("pqdown", "downuser", "?"), "");
  EXPECT_EQ(ini.ReadString("pqdown", "downpass", "?"), ".");
  EXPECT_EQ(ini.ReadInteger("pqdown", "downcrypt", -1), 0);
  EXPECT_FALSE(ini.ReadBool("pqdown", "downdelete", true));
  EXPECT_TRUE(ini.ReadBool("pqdown", "downunread", false));
  EXPECT_EQ(ini.ReadInteger("pqdown", "rate", -1), 0) << "a rate that is not a number is 0";
  EXPECT_FALSE(ini.ValueExists("timestamp", "lastrun")) << "lastrun went with the old file";
}

TEST_F(PqDownFormTest, ARenameThatCannotBeSavedKeepsTheOldProfile) {
  TPqDownConfig p;
  p.name = "mail";
  p.pop3server = "pop.example.org";
  PqDownSave(p);
  // A directory occupies the path of the new ini file, so opening that file for writing fails.
  fs::create_directories(data("pqdown/web.ini"));  // the new name cannot be written
  OnEditor([](TPqDownForm& f) {
    f.Edit1->setText("web");
    f.accept();
  });
  EXPECT_THROW(EditPqDown("mail"), EFileError);
  TPqDownConfig kept;
  PqDownLoad("mail", kept);
  EXPECT_EQ(kept.pop3server, "pop.example.org") << "the profile is not lost";
}

TEST_F(PqDownFormTest, CancelChangesNothingAndTheApiPageFollowsTheSetting) {
  ConfigRec().gcliveapi = false;
  bool apiVisible = true;
  OnEditor([&](TPqDownForm& f) {
    apiVisible = f.ProfileControl->isTabVisible(2);
    EXPECT_EQ(f.LastRun->text(), "---");
    EXPECT_TRUE(f.CheckBox1->isChecked());
    f.Edit1->setText("x");
    f.reject();
  });
  EXPECT_FALSE(EditPqDown(""));
  EXPECT_FALSE(apiVisible);
  EXPECT_FALSE(fs::exists(data("pqdown/x.ini")));

  ConfigRec().gcliveapi = true;
  // The form can be loaded without being shown, and the page visibility is settled once
  // LoadProfile has run.
  TPqDownForm f;
  f.LoadProfile("");
  EXPECT_TRUE(f.ProfileControl->isTabVisible(2));
}

}  // namespace
}  // namespace hx::test
