/*
 * Plays a user against the settings dialog and checks what reaches the settings record, the disk
 * and the recording doubles. A callback is queued first, then the dialog's modal loop starts and
 * blocks; the callback finds the open dialog, works its widgets and accepts or rejects it, and the
 * test compares the results once the loop has returned. Data and program directories point into a
 * temporary environment during a test, so the profiles, catalogues and cache file belong to that
 * test alone. OK and Cancel differ for the settings themselves, while the profile lists are
 * changed on disk at once and outlive a Cancel.
 */
#include "app/gui/settings/configdlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/gui/settings/settingsexecute.h"
#include "core/base/appstate.h"
#include "core/net/http.h"
#include "services/download/pqdownconfig.h"
#include "services/gui/pqdownform.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/doubles.h"
#include "tests/support/mofile.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Owns the dialog and the doubles around it. The dialog is held by pointer because a widget can be
// constructed only after the application exists, and members are constructed before SetUp runs.
class ConfigDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    savedData_ = DataDir();
    savedProg_ = ProgDir();
    // parent_path drops the "x" and leaves the folder itself. ProgDir gets a closing slash and
    // DataDir none, so the tests join names to DataDir through fs::path.
    DataDir() = env_.path("data/x").parent_path().string();
    ProgDir() = env_.path("prog/x").parent_path().string() + "/";
    dlgPtr_ = std::make_unique<TConfigDlg>();
  }
  void TearDown() override {
    // The dialog goes while both directories still point into the temporary environment; only then
    // are the saved values put back for the tests that follow.
    dlgPtr_.reset();
    DataDir() = savedData_;
    ProgDir() = savedProg_;
  }
  // Runs the round trip, answering the dialog with fn (which accepts or rejects it).
  bool Execute(TConfigRec& cfg, const std::function<void(TConfigDlg&)>& fn) {
    // Has to be queued before SettingsExecute, which returns only when the dialog has closed. The
    // cast is unchecked and fn is held by reference, so the settings dialog must be the next modal
    // window and must open during this call.
    test::OnNextModal([&](QWidget* w) { fn(*static_cast<TConfigDlg*>(w)); });
    return SettingsExecute(*dlgPtr_, cfg);
  }
  QString advanced(TConfigDlg& d, const QString& name) {
    for (int i = 0; i < d.AdvConfEditor->rowCount(); ++i)
      if (d.AdvConfEditor->item(i, 0)->text() == name)
        return d.AdvConfEditor->item(i, 1)->text();
    return QStringLiteral("<none>");
  }
  // Writes to the table cell only; the settings see the value when the dialog is accepted. A name
  // that is not in the table changes nothing and reports nothing.
  void setAdvanced(TConfigDlg& d, const QString& name, const QString& value) {
    for (int i = 0; i < d.AdvConfEditor->rowCount(); ++i)
      if (d.AdvConfEditor->item(i, 0)->text() == name)
        d.AdvConfEditor->item(i, 1)->setText(value);
  }

  test::TempEnv env_;
  test::RecordingMessages messages_;
  test::RecordingListingServices listing_;
  test::RecordingScriptServices scripts_;
  std::unique_ptr<TConfigDlg> dlgPtr_;
  std::string savedData_, savedProg_;
};

// Every field the dialog shows, each away from its default.
TConfigRec Changed() {
  TConfigRec c;
  c.gcliveExtLogin = true;
  c.proxyip = "proxy.local";
  c.proxyport = "3128";
  c.proxyuser = "joe";
  c.proxypass = "s3cret pass";
  c.proxyena = 1;
  c.genmap = false;
  c.hint = 2;
  // Has to be an installed family, since an unknown one comes back empty and would break the round
  // trip. With no fonts at all value(0) is an empty string, which the test using this record
  // asserts against first.
  c.listfont = QFontDatabase::families().value(0).toStdString();
  c.listfontsize = 17;
  // Letters outside ASCII show a conversion between std::string and QString that is not UTF-8 in
  // both directions.
  c.gowner = "Žluťoučký kůň";
  c.dateformat = "yyyy/mm/dd";
  c.timeformat = "hh:nn";
  c.imgresize = false;
  c.afterstart = 2;
  c.logcount = -1;
  c.logown = false;
  c.logimp = false;
  c.savelog = "anna,bert";
  c.maprefresh = 999;
  c.mapcache = false;
  c.mapx = 1024;
  c.mapy = 768;
  c.map1type = "osm";
  c.map1zoom = 3;
  c.map2type = "other";
  c.map2zoom = 19;
  // The upper end of the spin box's range of 0 to 30; a larger number would be cut and not compare
  // equal.
  c.backupcnt = 30;
  c.NoDown = true;
  c.Autoupdate = false;
  c.updatebaloon = false;
  c.lastdbmode = 0;
  c.importspoiler = false;
  c.importscript = false;
  c.importnotewp = true;
  c.webbrowser = "/usr/bin/firefox";
  c.metricsystem = 1;
  c.offerpoly = false;
  c.offertime = false;
  c.offersrtm = false;
  c.ListColor = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  c.lang = "cs";
  return c;
}

TEST_F(ConfigDlgTest, OkTakesBackEveryFieldAsShown) {
  const TConfigRec shown = Changed();
  ASSERT_FALSE(shown.listfont.empty()) << "the offscreen platform lists fonts";
  // The dialog is filled from the changed settings and its values land in settings that held the defaults:
  // a field the dialog dropped on the way in or out keeps its default and shows in the comparison.
  TConfigRec back;
  // The language is checked on the dialog's own lang member below. Setting it here keeps the
  // comparison of the records from depending on whether StoreTo writes it.
  back.lang = shown.lang;
  test::OnNextModal([&](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
  dlgPtr_->LoadFrom(shown);
  ASSERT_EQ(dlgPtr_->exec(), QDialog::Accepted);
  dlgPtr_->StoreTo(back);
  EXPECT_EQ(dlgPtr_->lang, "cs");
  EXPECT_EQ(back, shown);
}

// The account's name comes from the service: one that looks like markup shows as typed.
TEST_F(ConfigDlgTest, AnAccountNameThatLooksLikeMarkupShowsAsTyped) {
  TConfigRec c;
  c.gcliveuser = "<b>Hrad</b> & <i>x</i>";
  dlgPtr_->UpdateGcLive(c);
  EXPECT_EQ(dlgPtr_->GcUserLabel->text(), QStringLiteral("<b>Hrad</b> & <i>x</i>"));
  // Qt's rule: an automatic label shows a text that looks like markup as markup.
  EXPECT_EQ(dlgPtr_->GcUserLabel->textFormat(), Qt::PlainText);
}

TEST_F(ConfigDlgTest, WhatTheUserChangesReachesTheSettings) {
  TConfigRec cfg;
  cfg.proxyena = 0;
  // Starts as true so that the false expected at the end can only come from accepting the dialog.
  ProxyDetected = true;
  ASSERT_TRUE(Execute(cfg, [](TConfigDlg& d) {
    // The button's id in the group is the stored mode: button 1 gives proxyena 1. Widgets are
    // looked up by object name, and findChild returns null for an unknown one, so renaming a
    // widget in the dialog breaks these lookups.
    auto* manual = d.findChild<QButtonGroup*>(QStringLiteral("proxyena"))->button(1);
    auto* ip = d.findChild<QLineEdit*>(QStringLiteral("proxyip"));
    EXPECT_FALSE(ip->isEnabled()) << "proxy edits follow the mode";
    manual->click();
    EXPECT_TRUE(ip->isEnabled());
    ip->setText(QStringLiteral("10.0.0.1"));
    d.findChild<QSpinBox*>(QStringLiteral("backupcnt"))->setValue(99);  // held to 0..30
    // A click toggles, so the true expected below relies on cfg starting with NoDown off.
    d.findChild<QCheckBox*>(QStringLiteral("NoDown"))->click();
    d.accept();
  }));
  EXPECT_EQ(cfg.proxyena, 1);
  EXPECT_EQ(cfg.proxyip, "10.0.0.1");
  EXPECT_EQ(cfg.backupcnt, 30);
  EXPECT_TRUE(cfg.NoDown);
  EXPECT_FALSE(ProxyDetected) << "the next request detects the system proxy again";
}

TEST_F(ConfigDlgTest, AFontThatIsNotInstalledShowsNoneAndStoresEmpty) {
  TConfigRec cfg;
  cfg.listfont = "No Such Font Family 4711";
  // Nothing is touched before OK: showing the unknown family and accepting is enough to replace
  // the stored name with an empty one.
  ASSERT_TRUE(Execute(cfg, [](TConfigDlg& d) { d.accept(); }));
  EXPECT_EQ(cfg.listfont, "");
}

TEST_F(ConfigDlgTest, AdvancedListKeepsWhatDoesNotRead) {
  TConfigRec cfg;
  cfg.debug = true;
  cfg.httptimeout = 5000;
  cfg.sqlcache = 100;
  ASSERT_TRUE(Execute(cfg, [this](TConfigDlg& d) {
    EXPECT_EQ(advanced(d, QStringLiteral("harlix.httptimeout")), QStringLiteral("5000"));
    EXPECT_EQ(advanced(d, QStringLiteral("harlix.debug")), QStringLiteral("1"));
    // Four kinds of input: "abc" is no number, so 5000 stays; "yes" is not "1", so the flag turns
    // false instead of keeping its old true; "-1" is refused for sqlcache, so 100 stays; "4096"
    // reads and is stored.
    setAdvanced(d, QStringLiteral("harlix.httptimeout"), QStringLiteral("abc"));
    setAdvanced(d, QStringLiteral("harlix.debug"), QStringLiteral("yes"));
    setAdvanced(d, QStringLiteral("harlix.sqlcache"), QStringLiteral("-1"));
    setAdvanced(d, QStringLiteral("harlix.dblimit"), QStringLiteral("4096"));
    d.accept();
  }));
  EXPECT_EQ(cfg.httptimeout, 5000);
  EXPECT_EQ(cfg.sqlcache, 100);
  EXPECT_FALSE(cfg.debug) << "only \"1\" is true";
  EXPECT_EQ(cfg.dblimit, 4096);
}

// A catalogue with the given pairs, in the GNU .mo layout (little-endian, sorted, no hash table).
void WriteMo(const fs::path& file, std::vector<std::pair<std::string, std::string>> pairs) {
  // Readers of a .mo file without a hash table find a string by binary search, so the originals
  // must be in ascending order.
  std::sort(pairs.begin(), pairs.end());
  // An ofstream does not create missing folders; without this the write would fail silently.
  fs::create_directories(file.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a dialog reads it.
  std::ofstream(file, std::ios::binary) << test::makeMo(pairs, false);
}

TEST_F(ConfigDlgTest, LanguageListOffersTheCataloguesAndAChangeDropsThePluginCache) {
  const fs::path locale = fs::path(ProgDir()) / "locale";
  // A language is offered for its folder under locale. The second catalogue only translates codes
  // to display names. English is listed although no "en" catalogue is written here.
  WriteMo(locale / "cs" / "LC_MESSAGES" / "harlix.mo", {{"OK", "OK"}});
  WriteMo(locale / "isotolanguagenames.mo", {{"cs", "Czech (cs)"}, {"en", "English (en)"}});
  // Put there so that its absence after OK shows the deletion.
  env_.writeFile("data/hxc.cache", "cached");
  TConfigRec cfg;
  cfg.lang = "en";
  ASSERT_TRUE(Execute(cfg, [](TConfigDlg& d) {
    d.PageControl1->setCurrentIndex(6);  // "Language"
    QStringList entries;
    for (int i = 0; i < d.LangList->count(); ++i)
      entries << d.LangList->item(i)->text();
    EXPECT_EQ(entries, QStringList({QStringLiteral("System default"), QStringLiteral("English (en)"),
                                    QStringLiteral("Czech (cs)")}));
    EXPECT_EQ(d.LangList->currentRow(), 1) << "the current language is selected";
    // Row 2 is "Czech (cs)", and the settings get the bare code "cs".
    d.LangList->setCurrentRow(2);
    d.accept();
  }));
  EXPECT_EQ(cfg.lang, "cs");
  EXPECT_FALSE(fs::exists(fs::path(DataDir()) / "hxc.cache"));
  EXPECT_THAT(scripts_.calls, ElementsAre("PurgeMainPluginCache()"));

  // Without the names catalogue the codes show bare, and choosing one means the system's default.
  fs::remove(locale / "isotolanguagenames.mo");
  // The second round uses the same dialog and the cfg left by the first, so "cs" is now the
  // current language and row 2 is selected at the start.
  ASSERT_TRUE(Execute(cfg, [](TConfigDlg& d) {
    d.PageControl1->setCurrentIndex(6);
    EXPECT_EQ(d.LangList->item(2)->text(), QStringLiteral("cs"));
    EXPECT_EQ(d.LangList->currentRow(), 2);
    d.LangList->setCurrentRow(1);  // "en"
    d.accept();
  }));
  EXPECT_EQ(cfg.lang, "");
}

TEST_F(ConfigDlgTest, CancelLeavesTheSettings) {
  env_.writeFile("data/hxc.cache", "cached");
  TConfigRec cfg = Changed();
  // Taken before the dialog opens, as the reference for a comparison of the whole record.
  const TConfigRec before = cfg;
  ProxyDetected = true;
  // Touches a text field, a check box, the advanced table and the language, so a value written
  // through before OK would show up in the comparison.
  EXPECT_FALSE(Execute(cfg, [this](TConfigDlg& d) {
    d.findChild<QLineEdit*>(QStringLiteral("gowner"))->setText(QStringLiteral("other"));
    d.findChild<QCheckBox*>(QStringLiteral("genmap"))->click();
    setAdvanced(d, QStringLiteral("harlix.httptimeout"), QStringLiteral("1"));
    d.PageControl1->setCurrentIndex(6);
    d.LangList->setCurrentRow(0);
    d.reject();
  }));
  EXPECT_EQ(cfg, before);
  EXPECT_TRUE(ProxyDetected);
  EXPECT_TRUE(fs::exists(fs::path(DataDir()) / "hxc.cache"));
  EXPECT_TRUE(scripts_.calls.empty());
}

TEST_F(ConfigDlgTest, MapProfilesMoveAndDeleteOnDiskAtOnce) {
  listing_.mapFiles = {"a", "b", "c"};
  TConfigRec cfg;
  // Answers the question asked before a deletion; without a yes the profile would stay.
  messages_.confirmAnswer = mrYes;
  Execute(cfg, [this](TConfigDlg& d) {
    EXPECT_EQ(d.MapList->count(), 3);
    EXPECT_FALSE(d.MapEdit->isEnabled()) << "nothing selected";
    d.MapList->setCurrentRow(0);
    EXPECT_FALSE(d.MapUp->isEnabled());
    // Called directly because a click on the disabled button would do nothing and leave the
    // method's own guard untested.
    d.MoveMapProfile(-1);  // the first cannot move up
    EXPECT_FALSE(listing_.called("SetMapFiles"));
    // Row 0 moves down: a,b,c becomes b,a,c, and the selection follows "a" to row 1.
    d.MapDown->click();
    EXPECT_EQ(d.MapList->currentRow(), 1);
    d.MapList->setCurrentRow(2);
    EXPECT_FALSE(d.MapDown->isEnabled());
    d.MapDelete->click();
    d.reject();
  });
  EXPECT_THAT(listing_.named("SetMapFiles"), ::testing::Contains("SetMapFiles(b,a,c)"));
  EXPECT_TRUE(listing_.called("MapFileDel")) << "Cancel does not undo the profile list";
}

// Answers the profile editor once it is the active modal window (the settings dialog is modal below it).
void OnPqDownForm(std::function<void(TPqDownForm&)> fn) {
  // OnNextModal would not do here: the settings dialog is already modal, so it would be handed
  // that one on its first tick.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  // Shared because the lambda is not mutable and could not count in an int captured by value. 500
  // ticks of 10 ms make the limit of 5 s.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn, tries] {
    // The cast gives null both for no modal window and for one of another type, so the settings
    // dialog below just counts as another try.
    auto* form = qobject_cast<TPqDownForm*>(QApplication::activeModalWidget());
    if (!form && ++*tries < 500)
      return;
    // Stopped before fn runs, so no further tick can call fn again. deleteLater is needed because
    // the timer is still emitting, and deleting it here would destroy the running lambda.
    timer->stop();
    timer->deleteLater();
    if (form)
      fn(*form);
  });
  timer->start();
}

TEST_F(ConfigDlgTest, DownloadProfilesAreAddedMovedAndDeletedWithTheirOrderStored) {
  const fs::path dir = fs::path(DataDir()) / "pqdown";
  for (const char* n : {"a", "b", "c"}) {
    TPqDownConfig p;
    p.name = n;
    PqDownSave(p);
  }
  // Not alphabetical, so "c" in the first row shows that the stored order is used and not the
  // names' own.
  SetPqDownList({"c", "a", "b"});
  TConfigRec cfg;
  messages_.confirmAnswer = mrYes;
  Execute(cfg, [&](TConfigDlg& d) {
    ASSERT_EQ(d.PqDownList->count(), 3);
    EXPECT_EQ(d.PqDownList->item(0)->text(), "c");
    for (QPushButton* b : {d.PqEdit, d.PqDelete, d.PqUp, d.PqDown})
      EXPECT_FALSE(b->isEnabled()) << "nothing selected";
    d.PqDownList->setCurrentRow(0);
    EXPECT_FALSE(d.PqUp->isEnabled());
    EXPECT_TRUE(d.PqDown->isEnabled());
    // c,a,b becomes a,c,b, and the selection goes with "c" to row 1.
    d.PqDown->click();
    EXPECT_EQ(test::ReadFileBytes(dir / "order.txt"), "a\r\nc\r\nb\r\n") << "stored at once";
    EXPECT_EQ(d.PqDownList->currentRow(), 1);

    // Queued before the click on PqAdd, which blocks until the editor has closed.
    OnPqDownForm([](TPqDownForm& f) {
      // The colon comes back as an underscore in the list, in order.txt and in the name the
      // profile is loaded by.
      f.Edit1->setText("new:one");
      // The page index is what gets stored as pop3type, and the address typed on this page lands
      // in pop3server.
      f.ProfileControl->setCurrentIndex(3);
      f.HttpUrl->setText("https://example.org/pq.zip");
      f.accept();
    });
    d.PqAdd->click();
    ASSERT_EQ(d.PqDownList->count(), 4);
    EXPECT_EQ(d.PqDownList->item(3)->text(), "new_one");
    EXPECT_EQ(test::ReadFileBytes(dir / "order.txt"), "a\r\nc\r\nb\r\nnew_one\r\n");

    // Row 0 is "a" since the move above, so a.ini is the file that has to be gone.
    d.PqDownList->setCurrentRow(0);
    d.PqDelete->click();
    d.reject();
  });
  EXPECT_FALSE(fs::exists(dir / "a.ini")) << "Cancel of the settings does not undo a deletion";
  EXPECT_EQ(test::ReadFileBytes(dir / "order.txt"), "c\r\nb\r\nnew_one\r\n");
  TPqDownConfig added;
  PqDownLoad("new_one", added);
  EXPECT_EQ(added.pop3type, 3);
  EXPECT_EQ(added.pop3server, "https://example.org/pq.zip");
}

}  // namespace
}  // namespace hx
