// The point actions and dialogs on a small database file, offscreen; what they stored is read back with the
// sqlite3 shell.

#include "app/gui/points/pointactions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeEdit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/gui/points/coordframe.h"
#include "app/gui/points/pointforms.h"
#include "app/gui/points/qsci.h"
#include "app/gui/points/searchforms.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/squdf.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "model/worklist.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

// Runs the point actions against a real SQLite file in a temporary directory and checks what was
// stored by asking the sqlite3 shell, a separate process. The fixture fills the database with
// three caches, two waypoints and one listing and puts the caches in a work list. A test focuses
// or selects lines, queues its dialog input with OnNextModal, sets the answer to any question in
// messages, and then calls the action. The database, data directory and configuration are shared
// settings, so the fixture sets them up before the list is filled and takes them down in a fixed
// order.
class PointActionsTest : public ::testing::Test {
 protected:
  PointActionsTest() {
    savedDataDir_ = DataDir();
    std::filesystem::create_directories(env_.root() / "data");
    DataDir() = (env_.root() / "data").string();
    dbPath_ = (env_.root() / "data" / "t.db3").string();
    // CacheDB is a shared pointer to the open database. TGeo and TWpt are used below without being
    // handed a connection, so it has to exist, with its tables, before store() is called.
    CacheDB = std::make_unique<TSQLiteDatabase>(dbPath_);
    CreateTable(*CacheDB);
    // SQLite keeps user functions per connection, so this one has them and the sqlite3 shell used
    // for checking does not.
    RegisterUdf(CacheDB->DB());
    // The expected label texts below, such as "15.03.2024 10:30", depend on these two patterns.
    cfg_.dateformat = "dd.mm.yyyy";
    cfg_.timeformat = "hh:nn";
    store("GC1AB", "First");
    store("GC2CD", "Second");
    store("GC3EF", "Third");
    wptP1_ = storeWpt("GC1AB", "P1", "Parking one");
    wptP2_ = storeWpt("GC1AB", "P2", "Parking two");
    TGeo g;
    g.LoadByGC("GC1AB");
    // Gives GC1AB the one listing row in the database. The tests on dropped and kept listings
    // count on it.
    g.UpdateListing("<p>long</p>", "short", "hint", 1, 1);
    for (const char* code : {"GC1AB", "GC2CD", "GC3EF"})
      list.AddorFocusID(code);
    // Tests start with no line selected, so what they select is exactly what an action works on.
    list.ClearSelection();
    actions = std::make_unique<TPointActions>(list, nullptr);
  }
  // The order matters: the actions refer to the list, so they go first; the list is emptied while
  // the database is still open; and the database is closed before env_ is destroyed with the
  // member fields.
  ~PointActionsTest() override {
    actions.reset();
    list.DeleteListExecute();
    CacheDB.reset();
    DataDir() = savedDataDir_;
  }

  // SetDefault comes before the name and position, so the defaults cannot overwrite them.
  void store(const std::string& code, const std::string& name) {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetName(name);
    g.SetLat("50.1");
    g.SetLon("14.2");
    g.Save();
  }
  // The parent code ties the waypoint to its cache; the prefix tells the waypoints of one cache
  // apart.
  int64_t storeWpt(const std::string& parent, const std::string& prefix, const std::string& name) {
    TWpt w;
    w.SetParentID(parent);
    w.SetDefault();
    w.SetPrefixID(prefix);
    w.SetName(name);
    w.SetLatNum(50.5);
    w.SetLonNum(14.5);
    w.Save();
    return w.Key();
  }
  // What the sqlite3 shell reads: rows on lines, columns joined by "|".
  std::string shell(const std::string& sql) {
    // The SQL stands inside double quotes on a command line, so write its text values in single
    // quotes and keep double quotes, dollar signs and backticks out. Error output is joined in, so
    // a failing query shows up in the comparison. Being another process, the shell sees committed
    // data and nothing of an open transaction.
    const std::string cmd = "sqlite3 '" + dbPath_ + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
      pclose(p);
    }
    // Drops the newline the shell puts after the last row. Newlines between rows, or inside a
    // stored text, stay.
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  // A waypoint line carries its cache's code in rec.id. Without a prefix the cache's own line is
  // returned; with one, the waypoint that has this prefix. Null means the list holds no such line,
  // which some tests check for.
  TListNode* line(const std::string& code, const std::string& prefix = "") {
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n))
      if (n->rec.id == code && (prefix.empty() ? !n->rec.iswaypoint : n->rec.prefixid == prefix))
        return n;
    return nullptr;
  }
  // Sets both the focus and the selection, and leaves lines that were already selected as they
  // are. Call ClearSelection first when that matters.
  void focus(TListNode* n) {
    list.SetFocused(n);
    list.SetSelected(n, true);
  }
  // Static, so that callbacks which capture nothing can call it.
  template <class W>
  static W* in(QWidget* dialog, const char* name) {
    W* w = dialog->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(nullptr, w) << name;
    return w;
  }

  // Declared first because members are built in this order, and the application has to exist
  // before the widgets do.
  bool appReady_ = (EnsureApp(), true);
  TempEnv env_;
  // The clock and the UTC zone together fix "now" at 15 March 2024, 10:30, so stored and displayed
  // times can be compared as text.
  FixedClock clock_{2024, 3, 15, 10, 30};
  ScopedTimeZone zone_{"UTC"};
  ScopedFormatSettings format_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_{&cfg_};
  RecordingBusy busy;
  RecordingMessages messages;
  std::string dbPath_;
  int64_t wptP1_ = 0, wptP2_ = 0;
  TWorkList list;
  // Held by pointer, so the constructor can build it after the list is filled and the destructor
  // can drop it before the list is emptied.
  std::unique_ptr<TPointActions> actions;

 private:
  std::string savedDataDir_;
};

TEST_F(PointActionsTest, EditPointRenamesAndDropsAnEmptyListing) {
  focus(line("GC1AB"));
  OnNextModal([](QWidget* d) {
    EXPECT_EQ("GC1AB", in<QLineEdit>(d, "Edit5")->text().toStdString());
    EXPECT_EQ("hint", in<QsciScintilla>(d, "SynMemo1")->text().toStdString());
    // The blanks and lower case are deliberate: the code has to be stored as GC9ZZ and the name
    // without its outer spaces.
    in<QLineEdit>(d, "Edit5")->setText(QStringLiteral(" gc9zz "));
    in<QLineEdit>(d, "Edit3")->setText(QStringLiteral("  Renamed  "));
    // With the three texts empty nothing is left of the listing, so its row has to go rather than
    // stay behind blank.
    for (const char* memo : {"SynMemo1", "SynMemo2", "SynMemo3"})
      in<QsciScintilla>(d, memo)->setText(QString());
    // The spaces before the line break are dropped on saving, while the break itself is kept.
    in<QsciScintilla>(d, "SynMemo4")->setText(QStringLiteral("note  \nline"));
    static_cast<QDialog*>(d)->accept();
  });
  actions->EditCacheExecute();
  // Looks the cache up by key, since its code has just changed. GC1AB was stored first and has key
  // 1.
  EXPECT_EQ("GC9ZZ|Renamed|note\nline", shell("SELECT id, name, comment FROM geocache WHERE key=1"));
  EXPECT_EQ("0", shell("SELECT count(*) FROM geolist"));
  // Both waypoints have to follow the cache to its new code, or they would be left without a
  // parent.
  EXPECT_EQ("GC9ZZ|2", shell("SELECT id, count(*) FROM waypoint GROUP BY id"));
  EXPECT_EQ("GC9ZZ", list.FocusedNode()->rec.id);
}

TEST_F(PointActionsTest, EditPointWithATakenCodeStaysOpenAndCancelChangesNothing) {
  // A full dump, so that a change in any table would show, not just one in the edited row.
  const std::string before = shell(".dump");
  focus(line("GC1AB"));
  OnNextModal([this](QWidget* d) {
    in<QLineEdit>(d, "Edit5")->setText(QStringLiteral("GC2CD"));
    // A refused accept leaves the dialog open, so the callback can carry on with the same dialog.
    // The later reject then has to discard the changed name too.
    static_cast<QDialog*>(d)->accept();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ((std::vector<std::string>{"MyErrorMessage(This point ID does exists in the database!)"}),
              messages.calls);
    in<QLineEdit>(d, "Edit3")->setText(QStringLiteral("Changed"));
    static_cast<QDialog*>(d)->reject();
  });
  actions->EditCacheExecute();
  EXPECT_EQ(before, shell(".dump"));
}

TEST_F(PointActionsTest, NewPointIsAlwaysChecked) {
  OnNextModal([this](QWidget* d) {
    EXPECT_EQ("GC", in<QLineEdit>(d, "Edit5")->text().toStdString());
    static_cast<QDialog*>(d)->accept();
    EXPECT_TRUE(d->isVisible()) << "the proposed GC is no code";
    EXPECT_EQ((std::vector<std::string>{"MyErrorMessage(Invalid point ID!)"}), messages.calls);
    // Lower case is accepted here as well and stored as GC77.
    in<QLineEdit>(d, "Edit5")->setText(QStringLiteral("gc77"));
    in<QLineEdit>(d, "Edit3")->setText(QStringLiteral("New one"));
    in<QsciScintilla>(d, "SynMemo3")->setText(QStringLiteral("<b>long</b>"));
    static_cast<QDialog*>(d)->accept();
  });
  actions->NewCacheExecute();
  EXPECT_EQ("GC77|New one", shell("SELECT id, name FROM geocache WHERE id LIKE 'GC7%'"));
  // Both flags are 1, although just one of the description fields was filled.
  EXPECT_EQ("1|1", shell("SELECT longdescflag, shortdescflag FROM geolist WHERE id='GC77'"));
  EXPECT_EQ("GC77", list.FocusedNode()->rec.id);
  // The first dialog left its "Invalid point ID!" message in the record; without clearing, the
  // exact comparison below would fail.
  messages.calls.clear();
  OnNextModal([this](QWidget* d) {
    // The code is taken now by the point the first half of the test created. The refusal must
    // leave a single row.
    in<QLineEdit>(d, "Edit5")->setText(QStringLiteral("GC77"));
    static_cast<QDialog*>(d)->accept();
    EXPECT_EQ((std::vector<std::string>{"MyErrorMessage(This point ID does exists in the database!)"}),
              messages.calls);
    static_cast<QDialog*>(d)->reject();
  });
  actions->NewCacheExecute();
  EXPECT_EQ("1", shell("SELECT count(*) FROM geocache WHERE id='GC77'"));
}

TEST_F(PointActionsTest, AddAndEditWaypointStoreFlagsAndPrefix) {
  focus(line("GC2CD"));
  OnNextModal([this](QWidget* d) {
    EXPECT_EQ("Add Waypoint", d->windowTitle().toStdString());
    EXPECT_EQ("GC2CD", in<QLabel>(d, "Label1")->text().toStdString());
    EXPECT_EQ("Second", in<QLabel>(d, "Label9")->text().toStdString());
    EXPECT_TRUE(in<QCheckBox>(d, "CheckBox1")->isChecked());
    in<QLineEdit>(d, "Edit1")->setText(QStringLiteral("Final"));
    in<QLineEdit>(d, "MaskEdit1")->setText(QStringLiteral("f9"));
    in<QPlainTextEdit>(d, "Memo1")->setPlainText(QStringLiteral("my note"));
    auto* form = static_cast<TWptForm*>(d);
    // Steps the waypoint on to the next one: prefix F9 becomes FA, the letter following the digit
    // 9, and the name gains the same last character, "Final" becoming "FinalA".
    form->SpeedButton2Click();
    in<QCheckBox>(d, "CheckBox1")->setChecked(false);
    in<QCheckBox>(d, "CheckBox2")->setChecked(true);
    form->accept();
  });
  actions->AddWaypointExecute();
  // Flag 5 goes with CheckBox1 off and CheckBox2 on. The second half stores the opposite setting,
  // and the flag is then 0.
  EXPECT_EQ("FA|FinalA|5|my note",
            shell("SELECT prefixid, name, flag, comment FROM waypoint WHERE id='GC2CD'"));
  // ASSERT, because the next step focuses this line. The action has to add it to the list as well
  // as to the database.
  ASSERT_NE(nullptr, line("GC2CD", "FA"));

  focus(line("GC2CD", "FA"));
  OnNextModal([](QWidget* d) {
    EXPECT_EQ("Edit Waypoint", d->windowTitle().toStdString());
    // The waypoint was stored at the fixed clock's time and is shown with the fixture's date and
    // time patterns.
    EXPECT_EQ("15.03.2024 10:30", in<QLabel>(d, "Label7")->text().toStdString());
    EXPECT_FALSE(in<QCheckBox>(d, "CheckBox1")->isChecked());
    EXPECT_TRUE(in<QCheckBox>(d, "CheckBox2")->isChecked());
    // Typing in a field ticks CheckBox1 again by itself. Whoever wants it off has to untick it
    // after the last edit.
    in<QLineEdit>(d, "Edit2")->setText(QStringLiteral("cmt"));
    EXPECT_TRUE(in<QCheckBox>(d, "CheckBox1")->isChecked()) << "an edit keeps the waypoint from imports";
    in<QCheckBox>(d, "CheckBox2")->setChecked(false);
    static_cast<QDialog*>(d)->accept();
  });
  actions->EditWaypointExecute();
  EXPECT_EQ("FA|0|cmt", shell("SELECT prefixid, flag, cmt FROM waypoint WHERE id='GC2CD'"));
}

TEST_F(PointActionsTest, APrefixTypedAfterAClickLandsInTheField) {
  focus(line("GC2CD"));
  OnNextModal([this](QWidget* d) {
    auto* prefix = in<QLineEdit>(d, "MaskEdit1");
    in<QLineEdit>(d, "Edit1")->setText(QStringLiteral("Parking"));
    // A click at the right end of the blank field, as a user clicks into it.
    prefix->setFocus();
    QTest::mouseClick(prefix, Qt::LeftButton, {}, QPoint(prefix->width() - 4, prefix->height() / 2));
    // Key events go in at the cursor position the click left, which setText would pass over. The
    // letter comes out in upper case.
    QTest::keyClicks(prefix, QStringLiteral("p7"));
    EXPECT_EQ("P7", prefix->text().toStdString());
    static_cast<QDialog*>(d)->accept();
  });
  actions->AddWaypointExecute();
  // No message means the prefix passed the check for an empty or repeated one.
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
  EXPECT_EQ("P7|Parking", shell("SELECT prefixid, name FROM waypoint WHERE id='GC2CD'"));
}

TEST_F(PointActionsTest, DateEditorsShowTheSettingsDateFormat) {
  // A day and a month below 10 tell "d" from "dd" and "m" from "mm": 5 March reads 05.03.2024 in
  // the first pattern and 3/5/2024 in the third.
  const TDateTime day = EncodeDate(2024, 3, 5);
  for (const char* pattern : {"dd.mm.yyyy", "yyyy-mm-dd", "m/d/yyyy", "d. m. yy"}) {
    cfg_.dateformat = pattern;
    // In the settings "m" stands for the month, but in a Qt format "m" is minutes and "M" the
    // month, so the pattern cannot be passed to Qt as it is. The format is asked for again in each
    // pass because the setting has changed.
    EXPECT_EQ(FormatDateTime(pattern, day), DateOf(day).toString(DateEditFormat()).toStdString()) << pattern;
  }
}

TEST_F(PointActionsTest, WaypointPrefixChecksKeepTheDialogOpen) {
  focus(line("GC1AB"));
  OnNextModal([this](QWidget* d) {
    auto* form = static_cast<TWptForm*>(d);
    // P1 already belongs to a waypoint of GC1AB. The same prefix under another cache is not tried
    // here.
    in<QLineEdit>(d, "MaskEdit1")->setText(QStringLiteral("P1"));
    form->accept();
    EXPECT_TRUE(d->isVisible());
    in<QLineEdit>(d, "MaskEdit1")->setText(QString());
    form->accept();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ((std::vector<std::string>{"MyErrorMessage(The Prefix must be unique!)",
                                        "MyErrorMessage(Please, fill the Prefix field!)"}),
              messages.calls);
    // Typed coordinates not applied: the question applies them on Yes.
    messages.confirmAnswer = mrYes;
    in<QLineEdit>(d, "MaskEdit1")->setText(QStringLiteral("P3"));
    form->CoordFrame1->setPage(TCoordFrame::kNative);
    in<QLineEdit>(d, "NativeLat")->setText(QStringLiteral("49.25"));
    // The third accept meets a free prefix and an edit without Set. The question gets Yes, so
    // 49.25 is applied before the waypoint is stored.
    form->accept();
  });
  actions->AddWaypointExecute();
  EXPECT_EQ("49.25", shell("SELECT x FROM waypoint WHERE prefixid='P3'"));
}

TEST_F(PointActionsTest, DeleteWaypointsAsksOnceAndRemovesTheirMapPictures) {
  const auto maps = env_.root() / "data" / "offline" / "maps" / "B";
  std::filesystem::create_directories(maps);
  // The first two names belong to "Parking one", one with a numbered suffix and one with another
  // extension. The third has the right code but another name, the fourth the right name but
  // another code, and both must stay.
  for (const char* f :
       {"GC1AB-Parking one_1.png", "GC1AB-Parking one.jpg", "GC1AB-Other.png", "GC1AX-Parking one.png"})
    std::ofstream(maps / f) << "x";
  // P1 and P2 are child lines of the cache, which is opened before they are selected.
  list.SetExpanded(line("GC1AB"), true);
  list.SetSelected(line("GC1AB", "P1"), true);
  list.SetSelected(line("GC1AB", "P2"), true);
  messages.confirmAnswer = mrYes;
  actions->DelWaypointExecute();
  // Comparing the whole record proves there was one question for both waypoints, and no error
  // message.
  EXPECT_EQ((std::vector<std::string>{
                "MyConfirmMessage(Do you really want to PERMANENTLY delete selected 2 waypoints?)"}),
            messages.calls);
  EXPECT_EQ("0", shell("SELECT count(*) FROM waypoint"));
  EXPECT_EQ(nullptr, line("GC1AB", "P1"));
  EXPECT_FALSE(std::filesystem::exists(maps / "GC1AB-Parking one_1.png"));
  EXPECT_FALSE(std::filesystem::exists(maps / "GC1AB-Parking one.jpg"));
  EXPECT_TRUE(std::filesystem::exists(maps / "GC1AB-Other.png"));
  EXPECT_TRUE(std::filesystem::exists(maps / "GC1AX-Parking one.png"));
}

TEST_F(PointActionsTest, OfflineMapNamesStayInsideTheirFolder) {
  const auto data = env_.root() / "data";
  std::filesystem::create_directories(data / "offline" / "maps" / "B");
  std::ofstream(data / "offline" / "keep.png") << "x";
  std::ofstream(data / "offline" / "maps" / "B" / "GC1AB-.._.._keep.png") << "x";
  // Slashes in the name become underscores, so "../../keep" turns into the file name
  // "GC1AB-.._.._keep" inside the maps folder. That file is removed, while keep.png two folders up
  // stays.
  DeleteWptOfflineMaps("GC1AB", "../../keep");
  // The same has to hold when the slash is in the code rather than in the name.
  DeleteWptOfflineMaps("../GC", "keep");
  EXPECT_TRUE(std::filesystem::exists(data / "offline" / "keep.png"));
  EXPECT_FALSE(std::filesystem::exists(data / "offline" / "maps" / "B" / "GC1AB-.._.._keep.png"));
}

TEST_F(PointActionsTest, DeletePermanentlyFiveLinesTwoOfThemWaypoints) {
  list.SetExpanded(line("GC1AB"), true);
  // P1 and P2 are selected together with their cache, whose removal takes them along. The action
  // has to cope with lines that are already gone by the time their turn comes.
  for (TListNode* n : {line("GC1AB"), line("GC1AB", "P1"), line("GC1AB", "P2"), line("GC2CD"), line("GC3EF")})
    list.SetSelected(n, true);
  messages.confirmAnswer = mrYes;
  actions->PurgeCacheExecute();
  // The question counts selected lines, here three caches and two waypoints, not just caches.
  EXPECT_EQ((std::vector<std::string>{
                "MyConfirmMessage(Do you really want to PERMANENTLY delete 5 records\ninclude "
                "all associated waypoints, listings and all user data?)"}),
            messages.calls);
  // One row with the three counts; the listing of GC1AB has to go with its cache.
  EXPECT_EQ("0|0|0", shell("SELECT (SELECT count(*) FROM geocache), (SELECT count(*) FROM waypoint), "
                           "(SELECT count(*) FROM geolist)"));
  EXPECT_EQ(0, list.RootCount());

  // No: nothing goes.
  store("GC4GH", "Fourth");
  // The purge emptied the list, so the new cache needs a line of its own before No can be tried on
  // it.
  list.AddorFocusID("GC4GH");
  messages.confirmAnswer = mrNo;
  actions->PurgeCacheExecute();
  EXPECT_EQ("1", shell("SELECT count(*) FROM geocache"));
}

// A cache whose removal fails half-way is kept whole, with its listing, its waypoints and its line.
TEST_F(PointActionsTest, ACacheWhoseRemovalFailsKeepsItsWaypointsAndListing) {
  // The trigger makes the delete of this one cache fail. RAISE(ABORT) undoes the failing statement
  // but leaves the transaction open, so earlier deletes of waypoints and the listing come back
  // only if the action rolls back.
  CacheDB->ExecSQL(
      "CREATE TRIGGER nodel BEFORE DELETE ON geocache WHEN old.id='GC1AB' BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); END");
  const std::string before = shell(
      "SELECT (SELECT count(*) FROM geocache), (SELECT count(*) FROM waypoint), "
      "(SELECT count(*) FROM geolist)");
  // Three caches, two waypoints and one listing. The comparison after the failure would prove
  // nothing if these were not there to lose.
  ASSERT_EQ("3|2|1", before);
  focus(line("GC1AB"));
  messages.confirmAnswer = mrYes;
  // The error has to reach the caller and not be swallowed on the way.
  EXPECT_ANY_THROW(actions->PurgeCacheExecute());
  // A transaction left open would hold up later writes and hide their results from the shell.
  EXPECT_FALSE(CacheDB->InTransaction());
  EXPECT_EQ(before, shell("SELECT (SELECT count(*) FROM geocache), (SELECT count(*) FROM waypoint), "
                          "(SELECT count(*) FROM geolist)"));
  EXPECT_NE(nullptr, line("GC1AB"));
}

// A cache's code and name are the user's texts: ones that look like markup show as typed in the dialogs.
TEST_F(PointActionsTest, ANameThatLooksLikeMarkupShowsAsTypedInTheWaypointAndFoundDialogs) {
  // Written by plain SQL, past the list, so the dialogs must show the name although the list was
  // not told of the change.
  CacheDB->ExecSQL("UPDATE geocache SET name='<b>Hrad</b> & <i>x</i>' WHERE id='GC2CD'");
  const QString name = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  focus(line("GC2CD"));
  // Qt's rule: an automatic label shows a text that looks like markup as markup.
  OnNextModal([&](QWidget* d) {
    EXPECT_EQ(name, in<QLabel>(d, "Label9")->text());
    for (const char* label : {"Label1", "Label9"})
      EXPECT_EQ(Qt::PlainText, in<QLabel>(d, label)->textFormat()) << label;
    static_cast<QDialog*>(d)->reject();
  });
  actions->AddWaypointExecute();
  // The found dialog has the name on another label, Label2, so it gets its own check.
  OnNextModal([&](QWidget* d) {
    EXPECT_EQ(name, in<QLabel>(d, "Label2")->text());
    for (const char* label : {"Label1", "Label2"})
      EXPECT_EQ(Qt::PlainText, in<QLabel>(d, label)->textFormat()) << label;
    static_cast<QDialog*>(d)->reject();
  });
  actions->SetFoundExecute();
}

TEST_F(PointActionsTest, SetFoundOnOneAndOnSeveralLines) {
  focus(line("GC2CD"));
  OnNextModal([](QWidget* d) {
    auto* dlg = static_cast<TFoundDlg*>(d);
    EXPECT_EQ("Not found", dlg->Label3->text().toStdString());
    dlg->DateTimePicker1->setDate(QDate(2024, 5, 1));
    dlg->DateTimePicker2->setTime(QTime(14, 30));
    // Takes the date and time from the two editors and marks the point as found in the dialog;
    // accept() then stores it.
    dlg->Button2Click();
    EXPECT_EQ("Found at   01.05.2024 14:30", dlg->Label3->text().toStdString());
    dlg->accept();
  });
  actions->SetFoundExecute();
  // The date is stored as year, month and day in a row, the time as hours * 100 + minutes: 14:30
  // gives 1430.
  EXPECT_EQ("20240501|1430", shell("SELECT dtfound, dtfoundtime FROM geocache WHERE id='GC2CD'"));

  // GC2CD is still selected from the first half. Without clearing, its date would be overwritten
  // along with the others.
  list.ClearSelection();
  for (const char* code : {"GC1AB", "GC3EF"})
    list.SetSelected(line(code), true);
  OnNextModal([](QWidget* d) {
    auto* dlg = static_cast<TFoundDlg*>(d);
    EXPECT_EQ("Selected Points...", dlg->Label1->text().toStdString());
    dlg->DateTimePicker1->setDate(QDate(2023, 12, 24));
    dlg->DateTimePicker2->setTime(QTime(8, 5));
    dlg->Button2Click();
    dlg->accept();
  });
  actions->SetFoundExecute();
  // 8:05 is stored as 8 * 100 + 5 = 805, without a leading zero. GC2CD keeps its own date, since
  // it is no longer selected.
  EXPECT_EQ("GC1AB|20231224|805\nGC2CD|20240501|1430\nGC3EF|20231224|805",
            shell("SELECT id, dtfound, dtfoundtime FROM geocache ORDER BY id"));
  // Cancel stores nothing.
  OnNextModal([](QWidget* d) {
    static_cast<TFoundDlg*>(d)->Button1Click();
    static_cast<QDialog*>(d)->reject();
  });
  actions->SetFoundExecute();
  // GC1AB is still selected, so this would show a changed date if Cancel stored one.
  EXPECT_EQ("20231224", shell("SELECT dtfound FROM geocache WHERE id='GC1AB'"));
}

TEST_F(PointActionsTest, FindByIdListsEveryMatchAndKeepsTheHistory) {
  list.DeleteListExecute();
  for (int i = 1; i <= 21; ++i) {
    // A callback serves one dialog, so a new one is queued for each search. Twenty searches for
    // GC3 are followed by one for " GC1 ".
    OnNextModal([i](QWidget* d) {
      in<QComboBox>(d, "ComboBox1")->setEditText(QString::fromLatin1(i == 21 ? " GC1 " : "GC3"));
      static_cast<QDialog*>(d)->accept();
    });
    actions->FindIDExecute();
  }
  // 21 searches leave 19 entries, with the newest on top and its blanks trimmed. There are just
  // two different texts, so repeats are kept as separate entries. The next search brings the count
  // to 20.
  EXPECT_EQ(19, actions->searchForm()->ComboBox1->count());
  EXPECT_EQ("GC1", actions->searchForm()->ComboBox1->itemText(0).toStdString());
  // Caches stand in the order they were found, with their waypoints as child lines in brackets.
  // Searching GC3 twenty times must not add GC3EF again.
  EXPECT_EQ("GC3EF GC1AB(P1,P2)", [this] {
    std::string out;
    for (TListNode* r = list.GetFirst(); r; r = list.NextSibling(r)) {
      out += (out.empty() ? "" : " ") + r->rec.id;
      std::string kids;
      for (TListNode* c = list.FirstChild(r); c; c = list.NextSibling(c))
        kids += (kids.empty() ? "" : ",") + c->rec.prefixid;
      if (!kids.empty())
        out += "(" + kids + ")";
    }
    return out;
  }());
  // New lines are not selected: only a line found again is, and the first of those gets the focus.
  EXPECT_EQ(nullptr, list.FocusedNode());
  OnNextModal([](QWidget* d) {
    in<QComboBox>(d, "ComboBox1")->setEditText(QStringLiteral("1a"));
    static_cast<QDialog*>(d)->accept();
  });
  actions->FindIDExecute();
  ASSERT_NE(nullptr, list.FocusedNode());
  // "1a" finds GC1AB, so the search ignores case and matches inside the code. The line was in the
  // list already, hence the focus.
  EXPECT_EQ("GC1AB", list.FocusedNode()->rec.id);
  EXPECT_EQ(20, actions->searchForm()->ComboBox1->count());
  // Cancel searches nothing.
  OnNextModal([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
  actions->FindNameExecute();
  // The form is kept between searches and switches to the name search before it is shown, so the
  // kind changes even on Cancel.
  EXPECT_EQ(TSearchKind::Name, actions->searchForm()->Kind());
}

TEST_F(PointActionsTest, CustomReferencePointsThroughTheDialog) {
  RecordingMainWindow window;
  std::string box;
  // The actions ask for the box's text through this callback at the time of the call, so changing
  // box is enough to pick another point.
  actions->RefBoxText = [&box] { return box; };
  cfg_.home = {"50 14 HOME"};
  // Without a focused line the dialog proposes a dated HOME at 0, 0.
  list.SetFocused(nullptr);
  OnNextModal([](QWidget* d) {
    // The date in the user's short date format (the test clock stands at 15 March 2024).
    EXPECT_EQ("HOME " + FormatDateTime("ddddd", TodayLocal()),
              in<QLineEdit>(d, "RefName")->text().toStdString());
    in<QLineEdit>(d, "RefName")->setText(QStringLiteral("Car Park"));
    static_cast<QDialog*>(d)->accept();
  });
  actions->AddCustomRefExecute();
  // The new point goes to the end of the home list. Its position is 0 0 because no line was
  // focused.
  EXPECT_EQ((std::vector<std::string>{"50 14 HOME", "0 0 Car Park"}), cfg_.home);
  // The settings are saved first and the box is refreshed after that.
  EXPECT_EQ((std::vector<std::string>{"saveini()", "UpdateRefCombo()"}), window.calls);

  // Editing applies the frame's position and makes the point current.
  window.calls.clear();
  box = "Car Park";
  OnNextModal([](QWidget* d) {
    auto* frame = d->findChild<TCoordFrame*>();
    ASSERT_NE(nullptr, frame) << d->metaObject()->className() << " " << d->windowTitle().toStdString();
    frame->setPage(TCoordFrame::kNative);
    in<QLineEdit>(d, "NativeLat")->setText(QStringLiteral("49.5"));
    // Set has to come before OK, since the dialog returns applied positions.
    frame->SetClick();
    static_cast<QDialog*>(d)->accept();
  });
  actions->EditCustomRefExecute();
  // The entry is replaced in its place and keeps its name; a second one is not added.
  EXPECT_EQ("49.5 0 Car Park", cfg_.home[1]);
  EXPECT_EQ((std::vector<std::string>{"saveini()", "UpdateRefCombo()", "SetRefPoint(49.5,0,Car Park)"}),
            window.calls);

  // Deleting: an empty or unknown box does nothing; the file is not written.
  window.calls.clear();
  box = "";
  actions->DelCustomRefExecute();
  // Differs from the stored name in one letter's case, and that is enough to make it unknown.
  box = "Car park";
  actions->DelCustomRefExecute();
  EXPECT_TRUE(window.calls.empty());
  box = "Car Park";
  actions->DelCustomRefExecute();
  EXPECT_EQ((std::vector<std::string>{"50 14 HOME"}), cfg_.home);
  EXPECT_EQ((std::vector<std::string>{"UpdateRefCombo()"}), window.calls);
}

}  // namespace
}  // namespace hx::test
