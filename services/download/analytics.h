#pragma once

// Anonymous usage hits over the Matomo HTTP tracking interface: one at start and one per notable action, each
// on a short thread of its own whose answer is ignored. The tracker's address is an installation setting
// (key AnalyticsUrl of section [web] of harlixboot.ini) and empty by default: then no hit is made. A hit
// carries only the fields below; its client id hashes a random id of this installation, never a machine or
// user identifier.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hx {

enum class TMatomoEventType { metLogin, metException, metEvent };

// The build part of a file version: its last dot and what follows (".567" of 2.3.4.567); empty without a dot.
std::string AppBuildOf(const std::string& fileVersion);
// One random letter A-Z and the last 8 digits of a time-based number.
std::string RandomName();
// The ISO 639 language of the user's locale; "en" when the system gives none.
std::string GetLangCode();

class TMatomoAnalytics {
 public:
  // trackerUrl: the endpoint's base address (empty: no hits); localDataDir keeps the install id.
  TMatomoAnalytics(int siteId, std::string trackerUrl, std::string fileVersion, std::string localDataDir);
  // Waits briefly for hits still running, then abandons them (their transfers stop).
  ~TMatomoAnalytics();
  TMatomoAnalytics(const TMatomoAnalytics&) = delete;
  TMatomoAnalytics& operator=(const TMatomoAnalytics&) = delete;

  const std::string& AppName() const { return appName_; }
  const std::string& AppVersion() const { return appVersion_; }
  const std::string& AppPlatform() const { return appPlatform_; }
  const std::string& AppBuild() const { return appBuild_; }
  std::string Appinfo() const { return appName_ + " " + appVersion_ + " " + appPlatform_; }
  // Made on first use, so no id is kept for an installation that never sends a hit.
  const std::string& ClientID() const;
  int SiteID() const { return siteId_; }
  // The screen size sent as "res" (the GUI sets it).
  void SetScreen(int width, int height) { res_ = std::to_string(width) + "x" + std::to_string(height); }

  std::string ReturnURL(TMatomoEventType type, const std::string& name, const std::string& text) const;
  // Start a hit's thread (false without a tracker address).
  bool SendAppStart();
  bool SendEvent(const std::string& name, const std::string& text);
  // The user agent of the hits: X11 and Linux with the kernel's major and minor version.
  static std::string UserAgent();
  // Hits whose thread has not ended yet; hit threads the tracker still holds (ended ones go at the next hit).
  int RunningHits() const { return running_->load(); }
  size_t HitThreads();

 private:
  struct Hit {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  bool send(const std::string& url);

  int siteId_;
  std::string tracker_, appName_, appVersion_, appPlatform_, appBuild_, langCode_, localDataDir_;
  mutable std::once_flag clientOnce_;
  mutable std::string clientId_;
  std::string res_ = "0x0";
  std::mutex mutex_;
  std::vector<Hit> hits_;
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);
};

// The screen size the program's tracker sends (set by the GUI before AnalAppStart).
void SetAnalyticsScreen(int width, int height);

// The program's one tracker, created by AnalAppStart (the start hit when GA is on and the program is not
// offline), used by AnalEvent under the same conditions, freed by AnalAppStop.
void AnalAppStart();
void AnalEvent(const std::string& name, const std::string& text);
void AnalAppStop();

}  // namespace hx
