#pragma once

// dbbackup: at most one dated copy of the open cache database per calendar day (home.20240131.db3 beside
// home.db3), made with SQLite's paced online backup on a thread and connection of its own; only the newest
// copies are kept.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hx {

// Outcomes beside SQLite's result codes of a failed copy.
inline constexpr int kBackupRunning = -2;
inline constexpr int kBackupNotAttempted = -1;
inline constexpr int kBackupDone = 0;
inline constexpr int kBackupNoSpace = 1;

class TDBBackupThread {
 public:
  struct Options {
    int backcnt = 3;     // dated copies to keep
    int dblimit = 2048;  // largest size copied, MiB
    std::chrono::milliseconds startDelay{5000};
  };
  // Called on the backup thread when it ends (not after stop()); it must not wait for the GUI thread
  // (queue the result to it), since the GUI thread may be joining this thread.
  using ExitHandler = std::function<void(int result)>;

  // Starts at once.
  TDBBackupThread(std::string dbfile, Options options, ExitHandler onExit = {});
  // Stops and joins.
  ~TDBBackupThread();
  TDBBackupThread(const TDBBackupThread&) = delete;
  TDBBackupThread& operator=(const TDBBackupThread&) = delete;

  // Ends the work at the next step (the start delay or a 64-page copy step) and joins; the database is
  // left unlocked and no partial copy becomes a dated one.
  void stop();
  // Waits for the end of the work.
  void wait();
  int backupResult() const { return backupResult_; }
  const std::string& dbfile() const { return dbfile_; }
  const std::string& bakfile() const { return bakfile_; }

 private:
  void Execute();
  int backup();
  void rotate() const;

  std::string dbfile_;
  std::string bakfile_;
  Options options_;
  ExitHandler onExit_;
  std::atomic<int> backupResult_{kBackupNotAttempted};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

// The dated copy's file name for a database file and a date "yyyymmdd".
std::string DatedBackupName(const std::string& dbfile, const std::string& yyyymmdd);
// True for a name (without extension) that looks like a dated copy: it ends in a dot and eight characters.
bool LooksLikeDatedCopy(const std::string& name);

// The running backup of the open database: started by the database opening with the settings' backupcnt
// and dblimit; the main window's backup state is set to -2 at once.
void StartDBBackup(const std::string& dbfile, TDBBackupThread::ExitHandler onExit = {});
// Stops the running backup (if any) and waits for it; called before another database opens and at the end.
void DBBackupStop();

}  // namespace hx
