/*
 * Copies a database file to a temporary .bak beside it on a worker thread, then renames it to the
 * day's dated name and removes the oldest dated copies. The constructor starts Execute, which runs
 * backup and turns its outcome or exception into the result code handed to the exit handler. The
 * stop flag, guarded for the wait by a mutex and condition variable, ends the start delay and is
 * also passed to the copy. One global pointer holds the running backup, which StartDBBackup
 * replaces and DBBackupStop ends.
 */
#include "core/db/dbbackup.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "core/base/configrec.h"
#include "core/base/mainwindow.h"
#include "core/db/dbtext.h"
#include "core/db/sqlitewrap.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

std::mutex gRunningMutex;
std::unique_ptr<TDBBackupThread> gRunning;

// Matches "<stem>.<8 digits>.db3" only, so a database such as "home.copy0001" is never taken for a copy.
bool isDatedCopyOf(const std::string& fileName, const std::string& stem) {
  const size_t n = stem.size();
  // 13 is the dot, eight digits and ".db3": for the stem "home", "home.20240131.db3" has 4 + 13 =
  // 17 characters.
  if (fileName.size() != n + 13 || fileName.compare(0, n, stem) != 0 || fileName[n] != '.')
    return false;
  for (size_t i = n + 1; i < n + 9; ++i)
    if (!std::isdigit(static_cast<unsigned char>(fileName[i])))
      return false;
  return fileName.compare(n + 9, 4, ".db3") == 0;
}

}  // namespace

std::string DatedBackupName(const std::string& dbfile, const std::string& yyyymmdd) {
  fs::path p(dbfile);
  return (p.parent_path() / (p.stem().string() + "." + yyyymmdd + ".db3")).string();
}

bool LooksLikeDatedCopy(const std::string& name) {
  // Looser than isDatedCopyOf, as the eight characters need not be digits: "home.copy0001" passes
  // too, and backup then makes no copy of such a database.
  return name.size() >= 9 && name[name.size() - 9] == '.';
}

TDBBackupThread::TDBBackupThread(std::string dbfile, Options options, ExitHandler onExit)
    : dbfile_(std::move(dbfile)), options_(options), onExit_(std::move(onExit)) {
  // Started in the body, when the mutex, the condition and the flags that Execute uses are already
  // constructed.
  thread_ = std::thread([this] { Execute(); });
}

TDBBackupThread::~TDBBackupThread() {
  stop();
}

void TDBBackupThread::stop() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the waiter's
    // check of the flag and its sleep, which would let the whole delay run out.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  wait();
}

void TDBBackupThread::wait() {
  // A second call finds nothing to join, and the backup thread itself must not join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}

void TDBBackupThread::Execute() {
  // Nothing may leave a thread's entry: every failure becomes a result.
  try {
    backupResult_ = backup();
  } catch (const ESQLiteException& e) {
    // A code of 0 would read as kBackupDone, so a failure without a code becomes SQLITE_ERROR.
    backupResult_ = e.code() != 0 ? e.code() : SQLITE_ERROR;
  } catch (...) {
    backupResult_ = SQLITE_ERROR;
  }
  if (onExit_ && !stop_) {
    try {
      onExit_(backupResult_);
    } catch (...) {
    }
  }
}

int TDBBackupThread::backup() {
  std::error_code ec;
  const fs::path db(dbfile_);
  if (!fs::exists(db, ec) || options_.backcnt <= 0)
    return kBackupNotAttempted;
  const auto size = fs::file_size(db, ec);
  if (ec)
    return kBackupNotAttempted;
  // Whole MiB are compared, so with a limit of 2048 a file of 2048.9 MiB is still copied.
  if (static_cast<long long>(size / 1048576) > options_.dblimit)
    return kBackupNotAttempted;
  const fs::space_info space = fs::space(db.has_parent_path() ? db.parent_path() : fs::path("."), ec);
  // Free space must be at least four times the file's size: 100 MiB needs 400 MiB. If the space
  // cannot be determined, the copy goes ahead.
  if (!ec && space.available / 4 < size)
    return kBackupNoSpace;
  if (LooksLikeDatedCopy(db.stem().string()))
    return kBackupNotAttempted;
  const std::string dated = DatedBackupName(dbfile_, dbtext::LocalDateText());
  if (fs::exists(dated, ec))
    return kBackupDone;

  bakfile_ = fs::path(db).replace_extension(".bak").string();
  {
    // The user's own work comes first: wait before copying, unless asked to stop.
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, options_.startDelay, [this] { return stop_.load(); }))
      return SQLITE_INTERRUPT;
  }
  int rc;
  {
    // Never made anew: a database file gone during the wait would become an empty one here, copied as the
    // day's backup while the rotation drops a real one.
    TSQLiteDatabase source(dbfile_, SQLITE_OPEN_READWRITE);
    rc = source.DBBackupFile(bakfile_, &stop_);
  }
  if (rc != SQLITE_OK)
    return rc;  // the partial .bak stays; the next attempt writes over it
  // Only a complete copy gets the dated name, and rotation follows only a successful rename, so no
  // old copy is dropped without a new one.
  fs::rename(bakfile_, dated, ec);
  if (!ec)
    rotate();
  return kBackupDone;
}

void TDBBackupThread::rotate() const {
  const fs::path db(dbfile_);
  const fs::path dir = db.has_parent_path() ? db.parent_path() : fs::path(".");
  const std::string stem = db.stem().string();
  std::vector<std::string> copies;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (isDatedCopyOf(name, stem))
      copies.push_back(name);
  }
  // The names differ only in yyyymmdd, so sorting them as text puts the oldest first.
  std::sort(copies.begin(), copies.end());
  const size_t keep = static_cast<size_t>(options_.backcnt);
  // Adding keep to i avoids an unsigned underflow when there are fewer copies than keep; five
  // copies with keep 3 remove indexes 0 and 1.
  for (size_t i = 0; i + keep < copies.size(); ++i)
    fs::remove(dir / copies[i], ec);
}

void StartDBBackup(const std::string& dbfile, TDBBackupThread::ExitHandler onExit) {
  DBBackupStop();
  // Set before the thread exists, so a quick end cannot have its result overwritten by the running
  // state.
  MainWindow().SetDbBackupResult(kBackupRunning);
  TDBBackupThread::Options options;
  options.backcnt = ConfigRec().backupcnt;
  options.dblimit = ConfigRec().dblimit;
  auto thread = std::make_unique<TDBBackupThread>(dbfile, options, std::move(onExit));
  std::lock_guard lock(gRunningMutex);
  gRunning = std::move(thread);
}

void DBBackupStop() {
  std::unique_ptr<TDBBackupThread> running;
  {
    std::lock_guard lock(gRunningMutex);
    // Taken out under the lock but joined outside it, so the mutex is not held during the wait.
    running = std::move(gRunning);
  }
  if (running)
    running->stop();
}

}  // namespace hx
