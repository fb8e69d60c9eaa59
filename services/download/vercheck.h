#pragma once

// The version check: one background pass per start asks the maker's web site which versions of the installed
// plugin packages and of the program are offered, then hands the answers to the main window. The thread works
// on a snapshot of the settings taken when it starts; Stop aborts a transfer in progress and joins it.

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/startsteps.h"

namespace hx {

// A package's installed version and the version offered on the web (empty when none was fetched).
struct TPackageVersion {
  std::string name, installed, web;
};

struct TVerCheckResult {
  std::vector<TPackageVersion> packages;  // in the order of the description files, one entry per name
  std::string hxWebVer;                   // the program version offered; empty when none was valid
};

// What the thread needs of the settings, copied before it starts.
struct TVerCheckSettings {
  std::string website;    // the maker's site, without a trailing "/"
  std::string fileVer;    // the program's file version (user agent)
  std::string scriptDir;  // <data>/script
  bool offline = false;
};

// The description files (*.meta.ini) below the script folder, sorted by path; each names a package by its
// file name without the two extensions.
std::vector<std::string> BuildMetaList(const std::string& scriptDir);

// A version answer as the check takes it: the trimmed body when it begins with a digit and holds neither a CR
// nor a "<"; else empty.
std::string ValidVersion(const std::string& body);

class TVerCheckThread {
 public:
  // Called on the thread when a pass ended without a stop.
  using DoneHandler = std::function<void(const TVerCheckResult&)>;

  TVerCheckThread(TVerCheckSettings settings, DoneHandler done);
  // Stops and joins.
  ~TVerCheckThread();
  TVerCheckThread(const TVerCheckThread&) = delete;
  TVerCheckThread& operator=(const TVerCheckThread&) = delete;

  // Aborts the transfer in progress at its next poll and joins the thread; the handler is not called.
  void Stop();
  bool running() const { return thread_.joinable(); }

  // One address → the answer (trimmed body of a final 200), following at most six requests in all.
  std::string FetchVersion(const std::string& address);

 private:
  void Execute();

  TVerCheckSettings settings_;
  DoneHandler done_;
  std::atomic<bool> terminated_{false};
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::thread thread_;
};

// IVersionCheck for the main window: starts one thread per call (a running one is stopped first) when
// Autoupdate is on; Stop joins it. The handler is called on the thread.
class TVersionCheck : public IVersionCheck {
 public:
  ~TVersionCheck() override;
  void StartVersionCheck() override;
  void StopVersionCheck() override;
  TVerCheckThread::DoneHandler onDone;

 private:
  std::mutex mutex_;
  std::unique_ptr<TVerCheckThread> thread_;
};

}  // namespace hx
