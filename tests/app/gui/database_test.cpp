#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/gui/busyservice.h"
#include "app/gui/defaultsform.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "core/base/listingservices.h"
#include "core/base/scriptdecrypt.h"
#include "core/base/startsteps.h"
#include "core/base/startupscript.h"
#include "core/db/geodb.h"
#include "core/env/process.h"
#include "core/env/registry.h"
#include "core/env/userio.h"
#include "core/util/inifile.h"
#include "model/dbfiles.h"
#include "scripting/host/geoscript.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/fulldisk.h"
#include "tests/support/serviceslot.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using DatabaseTest = test::MainFormTest;

QStringList comboItems(const QComboBox* c) {
  QStringList items;
  for (int i = 0; i < c->count(); ++i)
    items << c->itemText(i);
  return items;
}

// Marks a database so a test can tell which file it is looking at.
void mark(const std::string& name, const std::string& value) {
  TSQLiteDatabase db((fs::path(DataDir()) / (name + ".db3")).string());
  MetadataWrite(db, "testmark", value);
}

std::string markOf(const std::string& name) {
  TSQLiteDatabase db((fs::path(DataDir()) / (name + ".db3")).string());
  return MetadataRead(db, "testmark");
}

bool anyContains(const std::vector<std::string>& calls, const std::string& part) {
  for (const std::string& c : calls)
    if (c.find(part) != std::string::npos)
      return true;
  return false;
}

TEST_F(DatabaseTest, OpeningAMissingDatabaseCreatesItWithTheCurrentSchema) {
  ASSERT_TRUE(form->DBopen("home"));
  ASSERT_TRUE(CacheDB);
  EXPECT_EQ(CurrentDBName(), "home");
  EXPECT_EQ(CacheDB->GetTableValue("PRAGMA user_version"), kCacheDbLevel);
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache"), 0);
  EXPECT_EQ(comboItems(form->ComboBox3), QStringList{"home"});
  EXPECT_EQ(form->ComboBox3->currentText(), "home");
  EXPECT_TRUE(form->action("SQLConsoleAction")->isEnabled());
  EXPECT_TRUE(form->StatusBar1->panel(5)->text().startsWith("0+0/0/0 ("));
  EXPECT_TRUE(form->BackupWarningPanel->isHidden());
  EXPECT_TRUE(errors().empty());
}

TEST_F(DatabaseTest, BackupCopiesShowTheWarningStrip) {
  ASSERT_TRUE(form->DBopen("home.20240131"));
  EXPECT_FALSE(form->BackupWarningPanel->isHidden());
  ASSERT_TRUE(form->DBopen("home"));
  EXPECT_TRUE(form->BackupWarningPanel->isHidden());
  EXPECT_EQ(comboItems(form->ComboBox3), QStringList({"home", "home.20240131"}));
}

TEST_F(DatabaseTest, AnOpenTransactionRefusesTheSwitchBeforeAnythingChanges) {
  ASSERT_TRUE(form->DBopen("home"));
  TSQLiteDatabase* before = CacheDB.get();
  form->Edit2->setText("my list");
  CacheDB->Start("", "");
  EXPECT_FALSE(form->DBopen("other"));
  EXPECT_TRUE(anyContains(errors(), "Unable to change database while transaction is open!"));
  EXPECT_EQ(CacheDB.get(), before);
  EXPECT_EQ(CurrentDBName(), "home");
  EXPECT_EQ(form->Edit2->text(), "my list") << "the list is kept when the switch is refused";
  EXPECT_FALSE(fs::exists(dataFile("other.db3")));
  CacheDB->Rollback("");
}

TEST_F(DatabaseTest, TheDatabaseBoxSwitchesAndFollowsARefusal) {
  ASSERT_TRUE(form->DBopen("a"));
  ASSERT_TRUE(form->DBopen("b"));
  Q_EMIT form->ComboBox3->activated(form->ComboBox3->findText("a"));
  EXPECT_EQ(CurrentDBName(), "a");
  CacheDB->Start("", "");
  Q_EMIT form->ComboBox3->activated(form->ComboBox3->findText("b"));
  EXPECT_EQ(CurrentDBName(), "a");
  EXPECT_EQ(form->ComboBox3->currentText(), "a") << "the box shows the database that is open";
  CacheDB->Rollback("");
}

TEST_F(DatabaseTest, NamesThatCannotBeFileNamesAreRefused) {
  for (const char* bad : {"a/b", "..\\x", "con", "what?", ""}) {
    messages->calls.clear();
    EXPECT_FALSE(form->CreateDatabase(bad)) << bad;
    EXPECT_FALSE(form->DBopen(bad)) << bad;
    EXPECT_TRUE(anyContains(errors(), "Invalid name: ")) << bad;
  }
  EXPECT_TRUE(fs::is_empty(DataDir()));
}

TEST_F(DatabaseTest, AFailedOpenLeavesTheProgramUsableWithoutAConnection) {
  ASSERT_TRUE(form->DBopen("home"));
  env.writeFile("data/broken.db3", std::string(4096, 'x'));
  EXPECT_FALSE(form->DBopen("broken"));
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_FALSE(CacheDB);
  EXPECT_FALSE(form->action("SQLConsoleAction")->isEnabled());
  form->UpdateCountPanel();  // must not reach the missing connection
  form->action("SQLConsoleAction")->trigger();
  EXPECT_FALSE(messages->called("MyConfirmMessage"));
  EXPECT_EQ(form->busy().RefCnt(), 0);
  EXPECT_TRUE(form->action("SelectDbAction")->isEnabled());
  ASSERT_TRUE(form->DBopen("home"));
  EXPECT_TRUE(form->action("SQLConsoleAction")->isEnabled());
}

// A crash before the first commit leaves a zero-byte file: it is made anew, every start, not upgraded.
TEST_F(DatabaseTest, AZeroByteDatabaseIsCreatedAnewAndJunkIsLeftAlone) {
  env.writeFile("data/home.db3", "");
  ASSERT_TRUE(form->DBopen("home"));
  EXPECT_EQ(CacheDB->GetTableValue("PRAGMA user_version"), kCacheDbLevel);
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache"), 0);
  EXPECT_TRUE(errors().empty());

  std::string junk(8192, 'j');
  junk.replace(0, 16, "SQLite format 2");
  env.writeFile("data/junk.db3", junk);
  EXPECT_FALSE(form->DBopen("junk"));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("junk.db3"), std::string::npos) << errors()[0];
  EXPECT_EQ(test::ReadFileBytes(dataFile("junk.db3")), junk);
}

TEST_F(DatabaseTest, AFailedOpenShowsTheCountsOfWhatIsOpen) {
  ASSERT_TRUE(form->DBopen("home"));
  EXPECT_FALSE(form->StatusBar1->panel(5)->text().isEmpty());
  EXPECT_EQ(form->StatusBar1->panel(4)->text(), "x/0+0 (0)");
  env.writeFile("data/broken.db3", std::string(4096, 'x'));
  form->StatusBar1->panel(4)->setText("1/7+2 (0)");  // what the list of home showed
  EXPECT_FALSE(form->DBopen("broken"));
  EXPECT_TRUE(anyContains(errors(), "not a database"));
  EXPECT_EQ(form->StatusBar1->panel(5)->text(), "") << "nothing is open";
  EXPECT_EQ(form->StatusBar1->panel(4)->text(), "x/0+0 (0)");
}

// Program runs one after the other over the same data folder: each start a new window, each end a close as
// the user does it (the settings written).
class StartsTest : public test::MainFormTest {
 protected:
  void start() {
    form.reset();
    messages.reset();
    CacheDBFree();
    form = std::make_unique<TMainForm>();
    messages = std::make_unique<test::RecordingMessages>();
    int code = -1;
    ASSERT_EQ(form->FormCreate(code), StartResult::Run);
    form->show();
  }
  void closeWindow() {
    ASSERT_TRUE(form->close());
    // The application's loop takes the quit request, which would end later modal loops at once.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
  std::string ini() const { return test::ReadFileBytes(dataFile("harlix.ini")); }
  test::RecordingImportServices online;  // the API token store
};

TEST_F(StartsTest, ADatabaseThatFailsToOpenIsNotRememberedForTheNextStart) {
  SetCmdLineArgs({"-b=home"});
  start();
  SetCmdLineArgs({});
  env.writeFile("data/broken.db3", std::string(4096, 'x'));
  EXPECT_FALSE(form->DBopen("broken"));
  closeWindow();
  EXPECT_NE(ini().find("lastDB=home"), std::string::npos);

  start();
  EXPECT_EQ(CurrentDBName(), "home");
  EXPECT_TRUE(CacheDB);
  EXPECT_TRUE(errors().empty());
  form.reset();
  CacheDBFree();

  // The database of the last run went bad meanwhile: the default one opens, with a notice.
  env.writeFile("data/home.db3", std::string(4096, 'x'));
  start();
  EXPECT_EQ(CurrentDBName(), "harlix");
  EXPECT_TRUE(CacheDB);
  EXPECT_TRUE(anyContains(messages->named("MyShowMessage"), "home"));
  closeWindow();
  EXPECT_NE(ini().find("lastDB=harlix"), std::string::npos);
}

TEST_F(StartsTest, TheWindowComesBackWhereItWasAndOnAScreen) {
  env.writeFile("data/harlix.ini", "[mainform]\r\nwidth=600\r\nheight=400\r\nleft=10\r\ntop=10\r\n");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    start();
    EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(form->size(), QSize(600, 400));
    closeWindow();
    const std::string saved = ini();
    EXPECT_NE(saved.find("left=10\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("top=10\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("width=600\r\n"), std::string::npos) << saved;
  }

  // Places off the screen, as a monitor that is gone or a creep would leave them.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QPoint& place : {QPoint(-2000, -500), QPoint(area.right() + 300, area.bottom() + 300),
                              QPoint(area.left() + 20, area.top() - 60)}) {
    SCOPED_TRACE(place.x());
    env.writeFile("data/harlix.ini",
                  "[mainform]\r\nwidth=600\r\nheight=400\r\nleft=" + std::to_string(place.x()) +
                      "\r\ntop=" + std::to_string(place.y()) + "\r\n");
    start();
    EXPECT_TRUE(area.contains(form->frameGeometry()))
        << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
        << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " in " << area.width()
        << "x" << area.height();
    form.reset();
  }
}

TEST_F(DatabaseTest, RenameMovesTheOpenDatabaseWithItsCompanions) {
  ASSERT_TRUE(form->DBopen("home"));
  mark("home", "H");
  env.writeFile("data/home.imc", "images");
  ASSERT_TRUE(form->RenameDatabase("home", "trip"));
  EXPECT_FALSE(fs::exists(dataFile("home.db3")));
  EXPECT_FALSE(fs::exists(dataFile("home.imc")));
  EXPECT_EQ(test::ReadFileBytes(dataFile("trip.imc")), "images");
  EXPECT_EQ(CurrentDBName(), "trip");
  ASSERT_TRUE(CacheDB);
  EXPECT_EQ(MetadataRead(*CacheDB, "testmark"), "H");
  EXPECT_EQ(comboItems(form->ComboBox3), QStringList{"trip"});

  // A database that is not open is opened under its new name.
  ASSERT_TRUE(form->DBopen("spare"));
  mark("spare", "S");
  ASSERT_TRUE(form->DBopen("trip"));
  ASSERT_TRUE(form->RenameDatabase("spare", "tour"));
  EXPECT_EQ(CurrentDBName(), "tour");
  ASSERT_TRUE(CacheDB);
  EXPECT_EQ(MetadataRead(*CacheDB, "testmark"), "S");
  EXPECT_EQ(form->ComboBox3->currentText(), "tour");
}

TEST_F(DatabaseTest, RenameAndCopyNeverOverwriteADatabase) {
  ASSERT_TRUE(form->DBopen("a"));
  ASSERT_TRUE(form->DBopen("b"));
  mark("a", "A");
  mark("b", "B");
  EXPECT_FALSE(form->RenameDatabase("a", "b"));
  EXPECT_FALSE(form->CopyDatabase("a", "b"));
  EXPECT_FALSE(form->RenameDatabase("b", "a")) << "b is the open database, a exists";
  EXPECT_EQ(errors().size(), 3u);
  EXPECT_EQ(markOf("a"), "A");
  EXPECT_EQ(markOf("b"), "B");
  EXPECT_EQ(CurrentDBName(), "b");

  // Same name: nothing at all.
  messages->calls.clear();
  EXPECT_FALSE(form->CopyDatabase("a", "a"));
  EXPECT_TRUE(errors().empty());

  // A copy to a new name leaves the open database as it is.
  ASSERT_TRUE(form->CopyDatabase("a", "c"));
  EXPECT_EQ(markOf("c"), "A");
  EXPECT_EQ(CurrentDBName(), "b");
  EXPECT_EQ(comboItems(form->ComboBox3), QStringList({"a", "b", "c"}));
}

// A crash in the middle of a transaction leaves the database with its journal beside it: renamed or copied,
// the database keeps it, so the next open rolls the half-written pages back instead of reading them.
TEST_F(DatabaseTest, RenameAndCopyTakeTheJournalOfAnUnfinishedTransactionAlong) {
  ASSERT_TRUE(form->DBopen("home"));
  const std::string crash = dataFile("crash.db3").string();
  {
    TSQLiteDatabase db(crash);
    CreateTable(db);
    db.ExecSQL(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
        "INSERT INTO geocache (id, name) SELECT 'GC' || i, hex(randomblob(300)) FROM n");
  }
  {
    // The pages written so far and the journal, as the crash leaves them.
    TSQLiteDatabase db(crash);
    db.ExecSQL("PRAGMA cache_size=2");
    db.ExecSQL("BEGIN");
    db.ExecSQL("UPDATE geocache SET name='changed', id='XX'");
    db.ExecSQL("DELETE FROM geocache WHERE key>200");
    ASSERT_TRUE(fs::exists(crash + "-journal"));
    fs::copy_file(crash, dataFile("left.db3"));
    fs::copy_file(crash + "-journal", dataFile("left.db3-journal"));
    db.ExecSQL("ROLLBACK");
  }
  ASSERT_TRUE(form->CopyDatabase("left", "copied"));
  ASSERT_TRUE(form->RenameDatabase("left", "moved")) << (errors().empty() ? "" : errors().front());
  for (const char* name : {"copied", "moved"}) {
    TSQLiteDatabase db(dataFile(std::string(name) + ".db3").string());
    EXPECT_EQ(db.GetTableString("PRAGMA integrity_check"), "ok") << name;
    EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM geocache WHERE id LIKE 'GC%'"), 400) << name;
  }
  EXPECT_FALSE(fs::exists(dataFile("left.db3-journal")))
      << "no journal waits for the next database of the name";
}

TEST_F(DatabaseTest, DeleteRefusesTheOpenDatabase) {
  ASSERT_TRUE(form->DBopen("a"));
  ASSERT_TRUE(form->DBopen("b"));
  env.writeFile("data/a.map", "m");
  EXPECT_FALSE(form->DeleteDatabase("b"));
  EXPECT_TRUE(anyContains(errors(), "Cannot delete opened database!"));
  EXPECT_TRUE(fs::exists(dataFile("b.db3")));
  EXPECT_TRUE(form->DeleteDatabase("a"));
  EXPECT_FALSE(fs::exists(dataFile("a.db3")));
  EXPECT_FALSE(fs::exists(dataFile("a.map")));
  EXPECT_EQ(comboItems(form->ComboBox3), QStringList{"b"});
}

TEST_F(DatabaseTest, TheSqlConsoleAsksFirst) {
  ASSERT_TRUE(form->DBopen("home"));
  messages->confirmAnswer = mrNo;
  form->action("SQLConsoleAction")->trigger();
  EXPECT_TRUE(anyContains(messages->named("MyConfirmMessage"), "SQL console is very dangerous!"));
  const auto cmd = SqlConsoleCommand("/d/ř.db3");
  EXPECT_EQ(cmd, (std::vector<std::string>{"x-terminal-emulator", "-e", "sqlite3", "/d/ř.db3"}));
}

TEST_F(DatabaseTest, BackupStateReachesTheStatusBar) {
  ASSERT_TRUE(form->DBopen("home"));
  EXPECT_EQ(form->DbBackupResult(), -2);
  std::thread worker([this] { form->SetDbBackupResult(0); });  // the backup thread's end
  worker.join();
  EXPECT_EQ(form->DbBackupResult(), -2) << "queued to the GUI thread";
  QCoreApplication::processEvents();
  EXPECT_EQ(form->DbBackupResult(), 0);
}

TEST_F(DatabaseTest, PerDatabaseDefaults) {
  ASSERT_TRUE(form->DBopen("home"));
  ASSERT_TRUE(form->DBopen("trip"));
  ASSERT_TRUE(form->DBopen("home.20240131"));
  auto rows = ReadDbDefaults();
  ASSERT_EQ(rows.size(), 2u) << "backup copies are left out";
  EXPECT_EQ(rows[0].database, "home");
  EXPECT_EQ(rows[0].filter, "Default");
  rows[0].filter = "Near";
  rows[1].columns = "Wide";
  ASSERT_TRUE(WriteDbDefaults(rows));
  EXPECT_EQ(GetDefaultFilter("home"), "Near");
  EXPECT_EQ(GetDefaultColumns("home"), "Default");
  EXPECT_EQ(GetDefaultFilter("home.20240131"), "Near") << "a backup copy uses its database's section";
  EXPECT_EQ(GetDefaultColumns("trip"), "Wide");
  rows[0].filter = "Default";
  rows[1].columns = "Default";
  ASSERT_TRUE(WriteDbDefaults(rows));
  EXPECT_EQ(test::ReadFileBytes(dataFile("dbdef.ini")), "") << "all-default databases get no section";
}

// The names users' files carry: a section per database, keys filter and columns.
TEST_F(DatabaseTest, PerDatabaseDefaultsKeepTheirSectionAndKeyNames) {
  env.writeFile("data/dbdef.ini", "[home]\r\nfilter=Near\r\ncolumns=Wide\r\n");
  EXPECT_EQ(GetDefaultFilter("home"), "Near");
  EXPECT_EQ(GetDefaultColumns("home"), "Wide");
  EXPECT_EQ(GetDefaultFilter("trip"), "Default");
  EXPECT_EQ(GetDefaultColumns("trip"), "Default");
  ASSERT_TRUE(WriteDbDefaults({{"trip", "Far", "Default"}}));
  TMemIniFile ini(dataFile("dbdef.ini").string());
  ini.SetCaseSensitive(true);
  std::vector<std::string> keys;
  ini.ReadSection("trip", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"filter", "columns"}));
  EXPECT_EQ(ini.ReadString("trip", "filter", ""), "Far");
  EXPECT_EQ(ini.ReadString("trip", "columns", ""), "Default");
}

// The per-database defaults are rewritten whole; a disk that fills up during the write leaves the old file.
TEST_F(DatabaseTest, PerDatabaseDefaultsTheDiskCannotTakeKeepTheOldFile) {
  const std::string old = "[home]\r\nfilter=Near\r\ncolumns=Wide\r\n\r\n";
  env.writeFile("data/dbdef.ini", old);
  {
    test::ScopedFullDisk full;
    EXPECT_FALSE(WriteDbDefaults({{"trip", "Far", "Default"}}));
  }
  EXPECT_EQ(test::ReadFileBytes(dataFile("dbdef.ini")), old);
  EXPECT_EQ(GetDefaultFilter("home"), "Near");
}

TEST_F(DatabaseTest, AssociatedSettingsWindowWritesTheChosenSets) {
  ASSERT_TRUE(form->DBopen("home"));
  ASSERT_TRUE(form->DBopen("trip"));
  WriteDbDefaults({{"home", "Near", "Default"}});
  test::OnNextModal([](QWidget* w) {
    auto* dialog = qobject_cast<TDefaultsForm*>(w);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->StringGrid1->rowCount(), 2);
    auto* homeFilter = static_cast<QComboBox*>(dialog->StringGrid1->cellWidget(0, 1));
    EXPECT_EQ(homeFilter->currentText(), "Near");
    homeFilter->setCurrentText("Default");
    auto* tripColumns = static_cast<QComboBox*>(dialog->StringGrid1->cellWidget(1, 2));
    tripColumns->addItem("Wide");
    tripColumns->setCurrentText("Wide");
    dialog->accept();
  });
  form->action("AssociateAction")->trigger();
  EXPECT_EQ(GetDefaultFilter("home"), "Default");
  EXPECT_EQ(GetDefaultColumns("trip"), "Wide");
  EXPECT_EQ(test::ReadFileBytes(dataFile("dbdef.ini")).find("[home]"), std::string::npos);

  // Cancel leaves the file as it is.
  const std::string before = test::ReadFileBytes(dataFile("dbdef.ini"));
  test::OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  form->action("AssociateAction")->trigger();
  EXPECT_EQ(test::ReadFileBytes(dataFile("dbdef.ini")), before);
}

// The in-place boxes offer every filter set and column set of the data folder, not only those already chosen.
TEST_F(DatabaseTest, AssociatedSettingsOfferTheSetsOfTheDataFolder) {
  ASSERT_TRUE(form->DBopen("home"));
  env.writeFile("data/Near.hxf", "");
  env.writeFile("data/mine.hxf", "");
  env.writeFile("data/Wide.hcl", "");
  env.writeFile("data/Default.hcl", "");
  test::OnNextModal([](QWidget* w) {
    auto* dialog = qobject_cast<TDefaultsForm*>(w);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->StringGrid1->rowCount(), 1);
    auto* filter = static_cast<QComboBox*>(dialog->StringGrid1->cellWidget(0, 1));
    auto* columns = static_cast<QComboBox*>(dialog->StringGrid1->cellWidget(0, 2));
    EXPECT_EQ(comboItems(filter), (QStringList{"Default", "mine", "Near"}));
    EXPECT_EQ(comboItems(columns), (QStringList{"Default", "Wide"}));
    filter->setCurrentText("Near");
    columns->setCurrentText("Wide");
    dialog->accept();
  });
  form->action("AssociateAction")->trigger();
  EXPECT_EQ(GetDefaultFilter("home"), "Near");
  EXPECT_EQ(GetDefaultColumns("home"), "Wide");
}

// A copy that fails says so, and no half-written copy becomes a database.
TEST_F(DatabaseTest, ACopyThatFailsIsReported) {
  ASSERT_TRUE(form->DBopen("a"));
  ASSERT_TRUE(form->DBopen("b"));
  messages->calls.clear();
  {
    test::ScopedFullDisk full;
    EXPECT_FALSE(form->CopyDatabase("a", "c"));
  }
  EXPECT_TRUE(anyContains(errors(), "Cannot copy database: a"));
  EXPECT_FALSE(fs::exists(dataFile("c.db3")));
  EXPECT_EQ(comboItems(form->ComboBox3), QStringList({"a", "b"}));
}

// A companion that cannot follow its database is named with the system's reason, while the database itself
// goes: the companion stays whole where it was, and no cut-off copy passes for the new database's one.
TEST_F(DatabaseTest, ACompanionThatCannotFollowItsDatabaseIsReported) {
  ASSERT_TRUE(form->DBopen("home"));
  mark("home", "H");
  env.writeFile("data/home.imc", std::string(1 << 20, 'i'));
  env.writeFile("data/home.map", "map");
  // The error names the companion's way and ends with a reason (this one when given).
  auto namesFailure = [this](const std::string& from, const std::string& to, const std::string& reason = "") {
    const std::string way = dataFile(from).string() + " \u2192 " + dataFile(to).string() + ": ";
    for (const std::string& e : errors())
      if (const size_t at = e.find(way); at != std::string::npos)
        return e.size() > at + way.size() && e.compare(at + way.size(), reason.size(), reason) == 0 &&
               e.find("not all of its files") != std::string::npos;
    return false;
  };
  const std::string isFolder = std::make_error_code(std::errc::is_a_directory).message();

  // Copied while the disk fills up: the database fits, its image cache does not.
  messages->calls.clear();
  {
    test::ScopedFullDisk full(fs::file_size(dataFile("home.db3")) + 4096);
    EXPECT_FALSE(form->CopyDatabase("home", "full"));
  }
  EXPECT_TRUE(namesFailure("home.imc", "full.imc")) << testing::PrintToString(errors());
  EXPECT_EQ(markOf("full"), "H");
  EXPECT_FALSE(fs::exists(dataFile("full.imc"))) << "a cut-off image cache";
  EXPECT_EQ(test::ReadFileBytes(dataFile("full.map")), "map");

  // The new name of a companion is taken by a folder.
  fs::create_directories(dataFile("copy.imc/in"));
  fs::create_directories(dataFile("trip.imc/in"));
  messages->calls.clear();
  EXPECT_FALSE(form->CopyDatabase("home", "copy"));
  EXPECT_TRUE(namesFailure("home.imc", "copy.imc", isFolder)) << testing::PrintToString(errors());
  EXPECT_EQ(markOf("copy"), "H");
  EXPECT_EQ(test::ReadFileBytes(dataFile("copy.map")), "map");
  EXPECT_EQ(CurrentDBName(), "home");

  messages->calls.clear();
  EXPECT_FALSE(form->RenameDatabase("home", "trip"));
  EXPECT_TRUE(namesFailure("home.imc", "trip.imc", isFolder)) << testing::PrintToString(errors());
  EXPECT_EQ(CurrentDBName(), "trip");
  ASSERT_TRUE(CacheDB);
  EXPECT_EQ(MetadataRead(*CacheDB, "testmark"), "H");
  EXPECT_EQ(test::ReadFileBytes(dataFile("home.imc")), std::string(1 << 20, 'i'))
      << "the image cache is lost";
  EXPECT_EQ(test::ReadFileBytes(dataFile("trip.map")), "map");
  EXPECT_FALSE(fs::exists(dataFile("home.map")));
}

TEST_F(DatabaseTest, ADeletionThatFailsIsReported) {
  ASSERT_TRUE(form->DBopen("d"));
  ASSERT_TRUE(form->DBopen("b"));
  // A file of the database that cannot be removed (here a folder of that name with something in it).
  env.writeFile("data/d.imc/keep", "x");
  messages->calls.clear();
  EXPECT_FALSE(form->DeleteDatabase("d"));
  EXPECT_TRUE(anyContains(errors(), "Cannot delete database: d"));
  EXPECT_TRUE(fs::exists(dataFile("d.imc/keep")));
}

// ---------------------------------------------------------------------------------------------------------
// Start-up steps

TEST_F(DatabaseTest, DataFolderLevelOfANewFolder) {
  form->UpgradeAppData();
  EXPECT_EQ(test::ReadFileBytes(dataFile("level.ini")),
            ";Do not delete or modify this file!\r\n;Nema\x9ete a nem\xec\xf2te tento soubor!\r\n[main]\r\n"
            "datadirlevel=7\r\n");
  EXPECT_EQ(form->GetDatadirLevel(), 7);
}

TEST_F(DatabaseTest, DataFolderLevelRunsOnlyTheMissingSteps) {
  env.writeFile("data/level.ini", ";keep me\r\n[main]\r\ndatadirlevel=4\r\n");
  env.writeFile("data/map/old.png", "x");  // step 1 would delete it
  env.writeFile("data/home.map", "x");     // step 5 deletes it
  form->UpgradeAppData();
  EXPECT_TRUE(fs::exists(dataFile("map/old.png")));
  EXPECT_FALSE(fs::exists(dataFile("home.map")));
  EXPECT_EQ(test::ReadFileBytes(dataFile("level.ini")), ";keep me\r\n[main]\r\ndatadirlevel=7\r\n");
  env.writeFile("data/home.map", "x");
  form->SetDatadirlevel(9);
  form->UpgradeAppData();
  EXPECT_TRUE(fs::exists(dataFile("home.map"))) << "a higher level runs nothing";
}

// A level that cannot be recorded is said, and no further step runs as if the one before had been recorded.
TEST_F(DatabaseTest, DataFolderLevelThatCannotBeWrittenIsReported) {
  env.writeFile("data/level.ini", "[main]\r\ndatadirlevel=4\r\n");
  env.writeFile("data/level.ini.hxnew/keep", "x");  // the new file cannot be made beside the old one
  env.writeFile("data/home.map", "x");              // step 5 deletes it
  form->UpgradeAppData();
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_TRUE(anyContains(errors(), "level.ini"));
  EXPECT_EQ(form->GetDatadirLevel(), 4);
  EXPECT_TRUE(fs::exists(dataFile("home.map"))) << "step 5 waits until step 4 is recorded";

  messages->calls.clear();
  fs::remove(dataFile("level.ini"));
  env.writeFile("data/level.ini/keep", "x");  // a level file that cannot be read
  form->UpgradeAppData();
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_TRUE(anyContains(errors(), "level.ini"));
}

TEST_F(DatabaseTest, WriteProbeIsNamedPerProcessAndLeavesOthersAlone) {
  // Another instance's probe (and the old shared name) must survive this instance's check.
  env.writeFile("data/writetest.txt", "other");
  env.writeFile("data/writetest-1.txt", "other");
  EXPECT_TRUE(form->DatadirWriteable());
  EXPECT_TRUE(fs::exists(dataFile("writetest.txt")));
  EXPECT_TRUE(fs::exists(dataFile("writetest-1.txt")));
  EXPECT_FALSE(fs::exists(dataFile("writetest-" + std::to_string(getpid()) + ".txt")));
  DataDir() = env.writeFile("not-a-folder", "x").string();
  EXPECT_FALSE(form->DatadirWriteable());
}

TEST_F(DatabaseTest, FormCreateOnANewFolder) {
  SetCmdLineArgs({});
  env.writeFile("prog/distdata/template/list.txt", "shipped");
  env.writeFile("prog/mapdef/osm.ini", "[mapdef]\nname=OpenStreetMap\n");
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  EXPECT_EQ(test::ReadFileBytes(dataFile("template/list.txt")), "shipped") << "distdata mirrored";
  // The listings' own pictures (drawn, with no shipped set beside this program) and the shipped map profile.
  EXPECT_TRUE(fs::is_regular_file(dataFile("offline/sysimg/GC/2.gif")));
  EXPECT_TRUE(fs::is_regular_file(dataFile("offline/sysimg/dogs-no.gif")));
  EXPECT_EQ(test::ReadFileBytes(dataFile("mapdef/osm.ini")), "[mapdef]\nname=OpenStreetMap\n");
  EXPECT_EQ(cfg.map1type, "osm");
  EXPECT_EQ(form->GetDatadirLevel(), 7);
  EXPECT_TRUE(fs::exists(dataFile("harlix.db3")));
  // The temp folders are cleaned only when no other process of the program runs, which ctest's parallel runs
  // of this binary make unpredictable here; the start-up script test checks them on the real program.
  EXPECT_EQ(CurrentDBName(), "harlix");
  EXPECT_TRUE(cfg.runwizard) << "no settings file existed";
  EXPECT_EQ(cfg.sqlcache, TConfigRec{}.sqlcache);
  EXPECT_EQ(form->StatusBar1->panel(6)->text().toStdString(), DataDir());
  EXPECT_EQ(form->windowTitle(), "harlix - Harlix");
  EXPECT_FALSE(fs::exists(dataFile("harlix.ini"))) << "written only when the window closes";
  EXPECT_TRUE(errors().empty());
}

// A shipped file that cannot be brought into the data folder is said; the start goes on.
TEST_F(DatabaseTest, FormCreateSaysWhichShippedFileCouldNotBeCopied) {
  SetCmdLineArgs({});
  env.writeFile("prog/distdata/template/list.txt", "shipped");
  env.writeFile("data/template", "a file where the folder goes");
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  EXPECT_TRUE(anyContains(errors(), "template/list.txt"));
}

TEST_F(DatabaseTest, FormCreateTakesTheDatabaseSwitchAndThePackageArgument) {
  SetCmdLineArgs({"-b=trip"});
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  EXPECT_EQ(CurrentDBName(), "trip");
  EXPECT_TRUE(fs::exists(dataFile("trip.db3")));
  EXPECT_FALSE(fs::exists(dataFile("harlix.db3")));
  form.reset();
  messages.reset();
  CacheDBFree();

  form = std::make_unique<TMainForm>();
  messages = std::make_unique<test::RecordingMessages>();
  const std::string package = env.writeFile("pkg/tool.HiP", "zip").string();
  SetCmdLineArgs({package});
  ASSERT_EQ(form->FormCreate(code), StartResult::InstallMode);
  EXPECT_EQ(form->CmdInstallFile(), package);
  EXPECT_FALSE(CacheDB) << "no database in install mode";

  // A missing package or another extension is a normal start.
  form.reset();
  messages.reset();
  form = std::make_unique<TMainForm>();
  messages = std::make_unique<test::RecordingMessages>();
  SetCmdLineArgs({(env.root() / "pkg/missing.hip").string()});
  EXPECT_EQ(form->FormCreate(code), StartResult::Run);
  SetCmdLineArgs({});
}

TEST_F(DatabaseTest, ClosingWritesTheSettingsButTerminatingDoesNot) {
  test::RecordingImportServices online;  // the API token store
  SetCmdLineArgs({"-b=trip"});
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  form->show();
  form->Terminate(0);
  form->close();  // a close after a terminate request does not run the close steps
  EXPECT_FALSE(fs::exists(dataFile("harlix.ini")));
  // The exit request stays with the application and would end every later modal loop at once: one run of
  // the application's loop takes it.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();

  form.reset();
  messages.reset();
  form = std::make_unique<TMainForm>();
  messages = std::make_unique<test::RecordingMessages>();
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  form->show();
  ASSERT_TRUE(form->close());
  const std::string ini = test::ReadFileBytes(dataFile("harlix.ini"));
  EXPECT_NE(ini.find("lastDB=trip"), std::string::npos) << ini;
  EXPECT_TRUE(online.called("GCliveSaveIni"));
}

TEST_F(DatabaseTest, AWindowToldToEndIsNotPainted) {
  // As the program starts: the window shown, its first paint still to come, and then a start-up script, run
  // in a posted event, ends the program. The loop hands out what is ready before it ends, that paint among
  // it.
  test::TPaintCount count(form.get());
  form->show();
  QMetaObject::invokeMethod(
      form.get(), [this] { form->Terminate(0); }, Qt::QueuedConnection);
  QCoreApplication::exec();
  EXPECT_EQ(count.paints, 0);
}

TEST_F(DatabaseTest, StartUpScriptReportsThatItCannotRunYet) {
  SetCmdLineArgs({"-s=" + env.writeFile("start.pas", "begin end.").string()});
  form->ScriptOnStart();
  EXPECT_TRUE(anyContains(errors(), "The start-up script cannot run yet"));
  EXPECT_EQ(form->busy().RefCnt(), 0);
  messages->calls.clear();
  SetCmdLineArgs({"-s=" + (env.root() / "missing.pas").string()});
  form->ScriptOnStart();
  EXPECT_TRUE(errors().empty()) << "a missing script does nothing";
}

TEST_F(DatabaseTest, StartUpScriptMessagesReachTheErrorConsoleAndLightTheMark) {
  // The script host as the program registers it; what was there before comes back afterwards.
  test::RestoreServiceSlot<IStartupScript> startupScope;
  test::RestoreServiceSlot<IScriptServices> scriptScope;
  test::RestoreServiceSlot<IScriptDecrypt> decryptScope;
  test::RestoreServiceSlot<IListingServices> listingScope;
  RegisterScriptHost();
  ASSERT_TRUE(form->DBopen("home"));
  SetCmdLineArgs({"-s=" + env.writeFile("start.pas",
                                        "function StartupRun: Boolean;\n"
                                        "begin ConsoleInfo('all set'); ConsoleError('no route');\n"
                                        "Result := False; end;")
                              .string()});
  form->ScriptOnStart();
  const std::string text = form->ErrorForm->Memo1->toPlainText().toStdString();
  EXPECT_NE(text.find("start.pas ~~~"), std::string::npos) << text;
  EXPECT_NE(text.find("[Info] all set"), std::string::npos) << text;
  EXPECT_NE(text.find("[Error] no route"), std::string::npos) << text;
  EXPECT_TRUE(form->ErrorForm->CriticalError());
  EXPECT_TRUE(form->StatusBar1->panel(0)->property("critical").toBool());

  // A script that does not compile: its messages, and the mark again after a clear.
  form->ErrorForm->BitBtn2Click();
  EXPECT_FALSE(form->StatusBar1->panel(0)->property("critical").toBool());
  SetCmdLineArgs(
      {"-s=" + env.writeFile("bad.pas", "function StartupRun: Boolean; begin Result := ; end;").string()});
  form->ScriptOnStart();
  const std::string compiled = form->ErrorForm->Memo1->toPlainText().toStdString();
  EXPECT_NE(compiled.find("bad.pas"), std::string::npos) << compiled;
  EXPECT_NE(compiled.find("[Error]"), std::string::npos) << compiled;
  EXPECT_TRUE(form->StatusBar1->panel(0)->property("critical").toBool());
  SetCmdLineArgs({});
}

TEST_F(DatabaseTest, TheErrorConsoleOpensWhollyOnTheScreen) {
  const QRect area = form->screen()->availableGeometry();
  form->resize(700, 500);
  form->move(area.right() - 300, area.bottom() - 200);  // the window half off the screen's corner
  form->show();
  form->action("ErrorConsoleAction")->trigger();
  EXPECT_TRUE(form->ErrorForm->isVisible());
  EXPECT_TRUE(area.contains(form->ErrorForm->frameGeometry())) << form->ErrorForm->frameGeometry().x();
  form->ErrorForm->close();
}

TEST_F(DatabaseTest, TheNameInputBoxIsWideEnoughForItsTitle) {
  form->setDatabaseChooser([](const QString&) { return std::string("harlix"); });
  for (const char* name : {"CreateDbAction", "RenameDbAction"}) {
    SCOPED_TRACE(name);
    QString title;
    int width = 0;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_TRUE(box);
      title = box->windowTitle();
      width = box->width();
      box->close();
    });
    form->action(name)->trigger();
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    EXPECT_EQ(title, form->action(name)->text().remove('&'));
    EXPECT_GE(width, QFontMetrics(font).horizontalAdvance(title) + 100);
  }
}

TEST_F(DatabaseTest, TheDatabaseSelectionWindowKeepsItsCaptionForEveryAction) {
  ASSERT_TRUE(form->DBopen("home"));
  for (const char* name : {"SelectDbAction", "RenameDbAction", "CopyDbAction", "DeleteDbAction"}) {
    SCOPED_TRACE(name);
    QString title, group;
    QStringList names;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_TRUE(box);
      title = box->windowTitle();
      if (auto* g = box->findChild<QGroupBox*>())
        group = g->title();
      if (auto* list = box->findChild<QListWidget*>("ListBox1"))
        for (int i = 0; i < list->count(); ++i)
          names << list->item(i)->text();
      box->close();
    });
    form->action(name)->trigger();
    EXPECT_EQ(title, "Select Database");
    EXPECT_EQ(group, "Select Database");
    EXPECT_EQ(names, QStringList{"home"});
  }
}

// Threads of this process, from the system's own list.
size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST_F(DatabaseTest, TheBackupThreadIsJoinedWhenTheWindowGoes) {
  const size_t before = threadCount();
  ASSERT_TRUE(form->DBopen("home"));
  EXPECT_GT(threadCount(), before);
  messages.reset();
  form.reset();
  EXPECT_EQ(threadCount(), before);
  EXPECT_FALSE(CacheDB);
}

// The backup of one database ends and posts its result; before the GUI thread takes it, another database
// opens. Its backup runs: the result of the one before must not show for it.
TEST_F(DatabaseTest, AnEarlierDatabasesBackupResultDoesNotShowForTheNextOne) {
  const size_t before = threadCount();
  cfg.backupcnt = 0;  // "home"'s backup ends at once (nothing attempted)
  ASSERT_TRUE(form->DBopen("home"));
  // Its thread's end comes after the posting of its result.
  for (int i = 0; i < 500 && threadCount() > before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(threadCount(), before);
  cfg.backupcnt = 3;  // "trip"'s backup waits before it copies
  ASSERT_TRUE(form->DBopen("trip"));
  QCoreApplication::processEvents();
  EXPECT_EQ(form->DbBackupResult(), -2);
  EXPECT_EQ(form->StatusBar1->panel(3)->property("backupResult").toInt(), -2);
}

TEST_F(DatabaseTest, ADatabaseOfANewerProgramEndsTheStartWithCode2) {
  {
    TSQLiteDatabase db(dataFile("future.db3").string());
    CreateTable(db);
    db.ExecSQL("PRAGMA user_version=" + std::to_string(kCacheDbLevel + 1));
  }
  SetCmdLineArgs({"-b=future"});
  int code = 0;
  EXPECT_EQ(form->FormCreate(code), StartResult::Exit);
  EXPECT_EQ(code, kExitDatabaseTooNew);
  EXPECT_FALSE(CacheDB);
  EXPECT_EQ(form->busy().RefCnt(), 0);
}

TEST_F(DatabaseTest, AnUnwritableDataFolderEndsTheStartWithCode3) {
  DataDir() = env.writeFile("not-a-folder", "x").string();
  SetCmdLineArgs({});
  int code = 0;
  EXPECT_EQ(form->FormCreate(code), StartResult::Exit);
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(anyContains(errors(), "Datadir not writeable!"));
  EXPECT_FALSE(CacheDB);
}

// Every step after start records itself into one trace, so the test sees their order across modules.
struct StepTrace : IClipboardMonitor, IMainPlugins, ILocalServer, IVersionCheck, IStartupScript {
  std::vector<std::string> steps;
  void HookClipboard() override { steps.push_back("clipboard"); }
  void LoadPlugins() override { steps.push_back("plugins"); }
  void ResumeListeners() override { steps.push_back("server"); }
  void StartVersionCheck() override { steps.push_back("versioncheck"); }
  bool StartupRun(const std::string&) override {
    steps.push_back("startscript");
    return false;
  }
};

TEST_F(DatabaseTest, AfterStartStepsRunInTheirOrder) {
  const fs::path script = env.writeFile("start.pas", "begin end.");
  SetCmdLineArgs({"-s=" + script.string()});
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  StepTrace trace;
  ScopedService<IClipboardMonitor> s1(&trace);
  ScopedService<IMainPlugins> s2(&trace);
  ScopedService<ILocalServer> s3(&trace);
  ScopedService<IVersionCheck> s4(&trace);
  ScopedService<IStartupScript> s5(&trace);
  cfg.afterstart = 1;
  cfg.runwizard = true;
  cfg.Autoupdate = true;
  QAction* wizard = form->action("WizardAction");
  ASSERT_TRUE(wizard);
  QObject::connect(form->action("FillList"), &QAction::triggered, [&] { trace.steps.push_back("fill"); });
  QObject::connect(wizard, &QAction::triggered, [&] { trace.steps.push_back("wizard"); });
  test::OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });  // the wizard itself

  // The steps run from the message that FormCreate posted, once the message loop runs.
  for (int i = 0; i < 100 && trace.steps.size() < 7; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"clipboard", "plugins", "startscript", "fill", "server",
                                                   "wizard", "versioncheck"}));
  EXPECT_GT(form->ComboBox3->count(), 0) << "database box filled";
  EXPECT_GT(form->ComboBox4->count(), 0) << "column-set box filled";

  // Without the switch and the settings, only the modules' own steps run.
  trace.steps.clear();
  cfg.afterstart = 0;
  cfg.runwizard = false;
  cfg.Autoupdate = false;
  SetCmdLineArgs({});
  form->AfterStart();
  EXPECT_EQ(trace.steps, (std::vector<std::string>{"clipboard", "plugins", "server"}));
}

TEST_F(DatabaseTest, AnOutdatedBrowserComponentIsReportedAfterStart) {
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::Run);
  StepTrace trace;
  ScopedService<IClipboardMonitor> s1(&trace);
  ScopedService<IMainPlugins> s2(&trace);
  ScopedService<ILocalServer> s3(&trace);
  ScopedService<IVersionCheck> s4(&trace);
  ScopedService<IStartupScript> s5(&trace);
  cfg.runwizard = false;
  const std::string outdated = "Outdated version of Internet Explorer detected!";
  form->AfterStart();
  EXPECT_FALSE(anyContains(errors(), outdated)) << "the engine here is current";

  struct Case {
    const char* version;
    const char* protocols;  // SecureProtocols of the user
    bool reported;
  };
  const Case cases[] = {{"10.0", "128", true}, {"10.0", "2048", false}, {"11.0", "128", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.protocols);
    {
      TRegistry machine(RegRoot::LocalMachine);
      ASSERT_TRUE(machine.OpenKey("Software\\Microsoft\\Internet Explorer", true));
      ASSERT_TRUE(machine.WriteString("svcVersion", c.version));
      TRegistry user(RegRoot::CurrentUser);
      ASSERT_TRUE(user.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true));
      ASSERT_TRUE(user.WriteInteger("SecureProtocols", std::stoi(c.protocols)));
    }
    messages->calls.clear();
    form->AfterStart();
    EXPECT_EQ(anyContains(errors(), outdated), c.reported);
  }
}

}  // namespace
}  // namespace hx
