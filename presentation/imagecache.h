#pragma once

// The image cache: pictures of listing pages fetched away from the GUI thread. A manager thread queues
// picture jobs and hands each to one of a few workers; a worker answers from the image cache (a SQLite file
// beside the cache database, "<db>.imc"), decodes a "data:" address, has a map drawn, or downloads the
// picture. Finished jobs are handed to the manager's owner through the post function it gives: delivery never
// waits for the owner's thread, so closing a window while workers run cannot deadlock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/configrec.h"
#include "core/util/clock.h"

namespace hx {

class TSQLiteDatabase;
class THttpClient;

// One picture request.
struct TImageJob {
  const void* IJCaller = nullptr;     // the viewer that asked (not owned); none for the offline mirror
  std::string IJUrl;                  // the address as the page wrote it
  std::string IJFullURL;              // the address worked on
  std::string IJAskURL;               // the address actually fetched
  std::string IJID;                   // code of the cache the picture belongs to
  std::optional<std::string> IJData;  // the picture's bytes
  std::string IJtag;                  // file the picture is to be saved to (offline mirror)
  int IJType = 0;

  // Copies everything; the data too when the source holds some.
  void assign(const TImageJob& value) { *this = value; }
};

// A parsed map request.
struct TMapData {
  int map = 0;
  std::string country;
  std::string center;
  std::string coord;
  std::vector<std::string> wayp;
  std::string URL;
  std::string hash;

  void Clear() { *this = TMapData(); }
};

// Draws map pictures for a worker; the static-map generator provides it. Each worker owns its own.
class IMapRender {
 public:
  virtual ~IMapRender() = default;
  // The slot's map profile takes its tiles from the local machine (allowed while offline).
  virtual bool IsLocal(int slot) const = 0;
  // Draws the request; forcedProfile (may be empty) replaces the slot's profile. False on failure.
  virtual bool Render(int slot, const std::string& forcedProfile, const TMapData& request,
                      std::string& out) = 0;
  // Asked while a picture is drawn; true ends the drawing (the worker stops, or the picture's time is up).
  virtual void SetStop(std::function<bool()> stop) { (void)stop; }
};
using TMapRenderFactory = std::function<std::unique_ptr<IMapRender>(const TConfigRec& settings)>;
// Until the map generator registers, map requests are delivered without data.
void SetMapRenderFactory(TMapRenderFactory factory);

// The image cache file of the open database: "<data folder>/<db name>.imc".
std::string ImageCacheFileName();
// Opens the image cache of the open database when conn is not open yet.
void DbImgInit(std::unique_ptr<TSQLiteDatabase>& conn);
// The same with a file named by the caller.
void DbImgInit(std::unique_ptr<TSQLiteDatabase>& conn, const std::string& fileName);
void intDbInit(TSQLiteDatabase& conn);
// The expiry run: at most once in three days, never while offline; pictures older than imcttl days go.
void intDbClean(TSQLiteDatabase& conn, const TConfigRec& settings);
// Removes the pictures only this cache uses, and every link of this cache.
void DbImgClearID(const std::string& code);
void DbImgClearID(const std::string& code, const std::string& fileName);

class TImageManager;

class TImageWorkerThread {
 public:
  TImageWorkerThread(TImageManager& manager, std::shared_ptr<const TConfigRec> settings);
  ~TImageWorkerThread();
  TImageWorkerThread(const TImageWorkerThread&) = delete;
  TImageWorkerThread& operator=(const TImageWorkerThread&) = delete;

  bool idle() const;
  // Hands a job to an idle worker.
  void start(const TImageJob& job, const std::string& mapForce1, const std::string& mapForce2);
  void terminate();
  bool terminated() const { return terminated_; }

  // Parses job.IJFullURL (an "hxmap://" address) into md and rewrites the job's addresses.
  static void ChangeMapUrl(TImageJob& job, TMapData& md);

 private:
  void Execute();
  void work();
  bool fetch(bool mapRequest, std::string& lastmod);
  bool download(std::string& lastmod);
  // The worker stops, or the picture's time is up.
  bool stopNow() const;
  void store(const std::string& lastmod);
  // Records that the job's cache uses the picture of that key.
  void link(int64_t key);

  TImageManager& Manager;
  std::shared_ptr<const TConfigRec> settings_;
  TImageJob job;
  std::unique_ptr<THttpClient> http;
  std::unique_ptr<IMapRender> mapgen;
  std::string MapForce1, MapForce2;
  std::unique_ptr<TSQLiteDatabase> ITable;
  bool nodown = false;
  TMapData md;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool hasJob_ = false;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

class TImageManager {
 public:
  using TImageProgress = std::function<void(TImageManager& sender, int CountFin, int CountMax)>;
  using TImageFinish = std::function<void(TImageManager& sender, TImageJob& job)>;
  // Runs a function on the owner's (GUI) thread later; it must not wait for it.
  using TPost = std::function<void(std::function<void()>)>;

  // The settings are copied now and again with each AddJob (on the owner's thread); workers keep the copy of
  // their creation.
  explicit TImageManager(TPost post, std::string imageCacheFile = ImageCacheFileName());
  ~TImageManager();
  TImageManager(const TImageManager&) = delete;
  TImageManager& operator=(const TImageManager&) = delete;

  void AddJob(const std::string& id, const void* caller, const std::string& url, const std::string& fullurl,
              const std::string& tag);
  void ClearCount();
  void DoProgress();

  TImageProgress OnImageProgress;
  TImageFinish OnImageFinish;
  int MaxWorkers = 4;
  // For a run over many pictures (the offline mirror), set before the first job: each picture gets at most
  // this many milliseconds (0: only the usual time-outs), and a server that failed to answer is not asked
  // again by this manager (a host for downloads, a map profile for map pictures).
  int PictureDeadlineMs = 0;
  bool SkipFailedHosts = false;
  int Map1 = 0, Map2 = 0, Map3 = 0;
  // The map profiles forced on the first and second map pictures, for the jobs handed to workers from now on.
  // Under the lock: the manager's thread reads them as it hands out queued jobs.
  void SetMapForce1(const std::string& map);
  void SetMapForce2(const std::string& map);

  int CountMax() const;
  int CountFin() const;
  const std::string& imageCacheFile() const { return imcFile_; }

 private:
  friend class TImageWorkerThread;
  void Execute();
  void clean();
  TImageWorkerThread* GetFreeWorker();
  // From a worker: the finished job goes to the owner's thread.
  void deliver(TImageJob job);
  // The servers that failed in this manager's run, by host (or "hxmap:" and the map slot and profile).
  bool serverFailed(const std::string& server) const;
  void markServerFailed(const std::string& server);
  void FinishJob(TImageJob& job);
  void wake();

  TPost post_;
  std::string imcFile_;
  mutable std::mutex Lock;
  std::deque<TImageJob> Queue;
  std::string MapForce1, MapForce2;      // under Lock
  std::set<std::string> failedServers_;  // under Lock
  int countMax_ = 0, countFin_ = 0;
  std::shared_ptr<const TConfigRec> settings_;
  std::vector<std::unique_ptr<TImageWorkerThread>> workers;
  std::mutex eventMutex_;
  std::condition_variable event_;
  bool eventSet_ = false;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
  std::thread cleaner_;
  // Deliveries posted to the owner check it, so one that arrives after the manager is gone does nothing.
  std::shared_ptr<TImageManager*> alive_;
  const std::weak_ptr<TImageManager*> aliveWeak_;  // read by workers; never reassigned
};

}  // namespace hx
