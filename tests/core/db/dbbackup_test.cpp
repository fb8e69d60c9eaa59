/*
 * Runs the backup thread against real SQLite files in a temporary data directory and judges it by
 * its result code and by the names of the files left there. The fixture pins the clock to
 * 2024-01-31 09:30, so the name of a dated copy is known in advance. Tests build their files with
 * makeDb, start a thread through run, or directly when they need a delay or a stop, and then
 * compare files() with the expected list. In these tests 0 stands for a copy made or already
 * there, -1 for a case where no copy is due, and a failed copy gives the SQLite code.
 */
#include "core/db/dbbackup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>

#include "core/base/configrec.h"
#include "core/db/sqlitewrap.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

class DBBackupTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, env first, so tzset reads the time zone that
  // holds inside the temporary environment.
  DBBackupTest() : clock(2024, 1, 31, 9, 30) { tzset(); }

  std::string path(const std::string& name) const { return (env.root() / "data" / name).string(); }

  // A database of about `kib` KiB.
  std::string makeDb(const std::string& name, int kib = 16) {
    fs::create_directories(env.root() / "data");
    TSQLiteDatabase db(path(name));
    db.ExecSQL("CREATE TABLE t (v)");
    // One row of 1000 random bytes per KiB asked for: the default 16 gives the 16 rows that a test
    // counts in the copy.
    db.AddParamInt(":n", kib);
    db.ExecSQL(
        "INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < :n) "
        "SELECT randomblob(1000) FROM c");
    return path(name);
  }

  // Blocks until the thread has ended, with the start delay off. The result is read after wait(),
  // when it is final.
  int run(const std::string& dbfile, int backcnt = 3, int dblimit = 2048) {
    TDBBackupThread::Options o;
    o.backcnt = backcnt;
    o.dblimit = dblimit;
    o.startDelay = std::chrono::milliseconds(0);
    TDBBackupThread t(dbfile, o);
    t.wait();
    return t.backupResult();
  }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(env.root() / "data"))
      out.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempEnv env;
  test::FixedClock clock;
};

TEST_F(DBBackupTest, MakesOneDatedCopyADay) {
  std::string db = makeDb("home.db3");
  EXPECT_EQ(run(db), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"home.20240131.db3", "home.db3"}));
  {
    TSQLiteDatabase copy(path("home.20240131.db3"));
    EXPECT_EQ(copy.GetTableValue("SELECT count(*) FROM t"), 16);
  }
  // Later the same day: nothing to do.
  const auto stamp = fs::last_write_time(path("home.20240131.db3"));
  EXPECT_EQ(run(db), 0);
  EXPECT_EQ(fs::last_write_time(path("home.20240131.db3")), stamp);
  // One day on, the date in the name goes from 20240131 to 20240201, so a new copy is due.
  clock.advanceSeconds(24 * 3600);
  EXPECT_EQ(run(db), 0);
  EXPECT_TRUE(fs::exists(path("home.20240201.db3")));
}

TEST_F(DBBackupTest, CasesWithoutACopy) {
  std::string db = makeDb("home.db3");
  makeDb("home.20240101.db3");
  makeDb("home.copy0001.db3");
  EXPECT_EQ(run(path("missing.db3")), -1);
  EXPECT_EQ(run(db, 0), -1);                      // nothing to keep
  EXPECT_EQ(run(path("home.20240101.db3")), -1);  // a dated copy itself
  EXPECT_EQ(run(path("home.copy0001.db3")), -1);  // looks like one
  // The list is unchanged after four runs: none of them wrote or deleted a file, and missing.db3
  // was not created by being asked for.
  EXPECT_EQ(files(), (std::vector<std::string>{"home.20240101.db3", "home.copy0001.db3", "home.db3"}));
}

TEST_F(DBBackupTest, SizeLimitDropsTheRemainder) {
  std::string small = makeDb("small.db3", 16);  // 0 MiB after dropping the remainder
  std::string big = makeDb("big.db3", 1200);    // 1 MiB and more
  // 1200 rows of 1000 bytes exceed 1,048,576 bytes, so the size counts as 1 MiB: above a limit of
  // 0, but within a limit of 1 below. The small file counts as 0 and passes a limit of 0.
  EXPECT_EQ(run(big, 3, 0), -1);
  EXPECT_EQ(run(small, 3, 0), 0);
  EXPECT_EQ(run(big, 3, 1), 0);
}

TEST_F(DBBackupTest, KeepsTheNewestCopiesOfThisDatabaseOnly) {
  std::string db = makeDb("home.db3");
  for (const char* name : {"home.20240101.db3", "home.20240102.db3", "home.20240103.db3", "home.20240104.db3",
                           "home.copy0001.db3", "homes.20240101.db3"})
    makeDb(name);
  // Four older copies and today's make five; keeping three drops 20240101 and 20240102. The names
  // with "copy0001" and "homes" are neither counted nor deleted.
  EXPECT_EQ(run(db, 3), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"home.20240103.db3", "home.20240104.db3", "home.20240131.db3",
                                               "home.copy0001.db3", "home.db3", "homes.20240101.db3"}));
}

TEST_F(DBBackupTest, FailedCopyReportsTheCodeAndMakesNoDatedFile) {
  std::string db = makeDb("home.db3");
  makeDb("home.20240130.db3");
  fs::create_directories(path("home.bak"));  // the temporary copy cannot be opened
  // With one copy to keep, pruning would have removed 20240130; it stays because no new copy took
  // its place.
  EXPECT_EQ(run(db, 1), SQLITE_CANTOPEN);
  EXPECT_EQ(files(), (std::vector<std::string>{"home.20240130.db3", "home.bak", "home.db3"}));
}

// The database moved away while the backup waits: no empty database in its place, no copy, the older copies
// kept.
TEST_F(DBBackupTest, ADatabaseGoneDuringTheWaitIsNotMadeAnew) {
  std::string db = makeDb("home.db3");
  makeDb("home.20240130.db3");
  TDBBackupThread::Options o;
  o.backcnt = 1;
  // The rename has to fall inside this wait: 300 ms is after the first check and well before the
  // 1500 ms are over.
  o.startDelay = std::chrono::milliseconds(1500);
  TDBBackupThread t(db, o);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the check that the file is there
  fs::rename(db, path("away.db3"));
  t.wait();
  EXPECT_NE(t.backupResult(), 0);
  EXPECT_EQ(files(), (std::vector<std::string>{"away.db3", "home.20240130.db3"}));
}

TEST_F(DBBackupTest, StopEndsAtOnceWithoutADatedCopy) {
  std::string db = makeDb("home.db3", 20000);  // at least 80 paced steps
  std::vector<int> reported;
  // A delay of 60000 ms puts the stop inside the start wait; a delay of 0 puts it in the copying.
  for (int delay : {60000, 0}) {
    TDBBackupThread::Options o;
    o.startDelay = std::chrono::milliseconds(delay);
    TDBBackupThread t(db, o, [&](int r) { reported.push_back(r); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto begin = std::chrono::steady_clock::now();
    t.stop();
    // Five seconds is far less than the 60-second delay, so passing shows that stop() cuts the
    // wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_NE(t.backupResult(), 0);
    EXPECT_FALSE(fs::exists(path("home.20240131.db3")));
  }
  EXPECT_TRUE(reported.empty());  // a stopped backup reports nothing
  // The database is not left locked.
  TSQLiteDatabase writer(db);
  EXPECT_NO_THROW(writer.ExecSQL("INSERT INTO t VALUES (1)"));
}

TEST_F(DBBackupTest, RunningBackupUsesTheSettingsAndReportsItsEnd) {
  std::string db = makeDb("home.db3");
  test::RecordingMainWindow window;
  TConfigRec settings;
  settings.backupcnt = 0;
  ScopedConfigRec scoped(&settings);
  // 99 is none of the expected results and means "not reported yet". It is atomic because the
  // callback may set it from another thread while the loop below polls it.
  std::atomic<int> result{99};
  StartDBBackup(db, [&](int r) { result = r; });
  EXPECT_EQ(window.named("SetDbBackupResult"), std::vector<std::string>{"SetDbBackupResult(-2)"});
  // backupcnt 0 ends the work before the start delay.
  for (int i = 0; i < 500 && result == 99; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(result, -1);
  DBBackupStop();
  DBBackupStop();  // nothing running: harmless
}

}  // namespace
}  // namespace hx
