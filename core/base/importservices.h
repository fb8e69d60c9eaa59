#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/services.h"

namespace hx {

class TGeo;
// The online search record of the search dialog and scripts.
struct TGCLSearch {
  double cx = 0, cy = 0, cr = 0;
  bool islite = false;
  std::string cachetypes, cachesizes;
  int available = 2, archived = 2, pmo = 2;
  bool ignorelist = false;
  std::string notfoundby, hiddenby, nothiddenby;
  int mode = 0;
  std::string Country, State, foundbyuser, geocachename;
  bool hasNote = false, hasCorrected = false;
};

// One data-download profile (its file is pqdown\<name>.ini of the data folder).
struct TPqDownConfig {
  std::string name;
  bool enabled = true;
  int pop3type = 0;  // 0 POP3, 1 IMAP4, 2 API pocket queries, 3 HTTP, 4 download script, 5 maintenance plugin
  std::string pop3server;
  std::string pop3user;
  std::string pop3pass;  // plain in memory
  bool pop3del = false;
  bool pop3unread = true;
  int pop3crypt = 0;  // 0 none, 1 explicit TLS, 2 implicit TLS
  std::string pop3mailbox;
  std::string filter = "*";
  std::string database = "harlix";
  int rate = 0;
  double lastrun = 0;
};

// The import and online services, as the main window and the settings call them.
class IImportServices {
 public:
  virtual ~IImportServices() = default;

  // File import.
  virtual void ImportFile(const std::string& fileName) = 0;
  virtual void ImportDir(const std::string& dir) = 0;
  virtual void BatchGPXImport(const std::string& dir) = 0;
  virtual void ImportInfoEnd() = 0;
  virtual void MarkFile(const std::string& fileName, bool remove) = 0;

  // Data-download profiles.
  virtual void PqDownSave(const TPqDownConfig& profile) = 0;

  // Geocaching API.
  virtual void GCliveLoadIni() = 0;
  virtual void GCliveSaveIni() = 0;
  virtual bool GcLiveLogin() = 0;
  virtual int GCliveRest(const std::string& method, const std::string& path, const std::string& body,
                         std::string& answer, const std::string& mimeType) = 0;
  // The API's script routines; missing until the API client registers.
  virtual int GCliveRestPaged(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& mimeType, int pageSize, std::string& answer) {
    (void)method, (void)path, (void)body, (void)mimeType, (void)pageSize, (void)answer;
    throw ServiceMissing("GCliveRestPaged");
  }
  virtual int ZUZImportCachePaged(const std::string& query) {
    (void)query;
    throw ServiceMissing("ZUZImportCachePaged");
  }
  // Codes one per line.
  virtual void GcLiveUpdateStatus(const std::string& codes) {
    (void)codes;
    throw ServiceMissing("GcLiveUpdateStatus");
  }
  virtual void GcLiveUpdateListing2(const std::string& codes, int mode) {
    (void)codes, (void)mode;
    throw ServiceMissing("GcLiveUpdateListing2");
  }
  // The codes the service knows, one per line; the codes given when a request failed.
  virtual std::string GCLiveExistsGC(const std::string& codes) {
    (void)codes;
    throw ServiceMissing("GCLiveExistsGC");
  }
  // Reads the API account into the settings, logging in as needed: true when it was read, with the account's
  // home point (0, 0 when it has none).
  virtual bool GcLiveUpdateUserType(double& homeLat, double& homeLon) {
    (void)homeLat, (void)homeLon;
    throw ServiceMissing("ZUZUpdateUserType");
  }
  // The online search (the script's TGCLSearch record): the caches found are imported, or only listed.
  virtual void GCLiveGetListing(const TGCLSearch& search) {
    (void)search;
    throw ServiceMissing("GCLiveGetListing");
  }
  // Logs of one cache (numlogs 0 = all), all of a user's logs, the logged-in user's since the last download.
  virtual int GcLiveGetLogs(const std::string& id, int numlogs, bool stoponfound, bool refine) {
    (void)id, (void)numlogs, (void)stoponfound, (void)refine;
    throw ServiceMissing("GcLiveGetLogs");
  }
  virtual int GCLiveGetUserLogs(const std::string& user) {
    (void)user;
    throw ServiceMissing("GCLiveGetUserLogs");
  }
  virtual int GCLiveUpdateUserLogs(const std::string& user) {
    (void)user;
    throw ServiceMissing("GCLiveUpdateUserLogs");
  }
  // Bookmark lists: the chooser (empty when cancelled), a list's codes one per line, adding codes (one per
  // line) to a list, loading a list into the working list, importing its missing caches.
  virtual std::string GCLiveSelectBookmark() { throw ServiceMissing("GCLiveSelectBookmark"); }
  virtual std::string GCLiveGetBookmark(const std::string& guid) {
    (void)guid;
    throw ServiceMissing("GCLiveGetBookmark");
  }
  virtual void GCLiveAddToBookmark(const std::string& ids, const std::string& guid) {
    (void)ids, (void)guid;
    throw ServiceMissing("GCLiveAddToBookmark");
  }
  virtual void GCLiveLoadBookmark(const std::string& guid) {
    (void)guid;
    throw ServiceMissing("GCLiveLoadBookmark");
  }
  virtual void GCLiveImportBookmark(const std::string& guid) {
    (void)guid;
    throw ServiceMissing("GCLiveImportBookmark");
  }
  // The retired API generation: says so and answers -1.
  virtual int GCliveCallDummy() { throw ServiceMissing("GCliveCall"); }
  // The local listener's "/oauth" request (GUI thread): true when the running login took it.
  virtual bool GCliveOAuthHandOver(const std::string& target) {
    (void)target;
    return false;
  }

  // Other services.
  // The program's version, four numbers joined by dots.
  virtual std::string GetFileVer() = 0;
  virtual void AnalAppStart() = 0;
  virtual void AnalAppStop() = 0;
  // Never fails towards the caller.
  virtual void AnalEvent(const std::string& name, const std::string& text) = 0;
};

// Until the import subsystem registers: GetFileVer answers the build's version, analytics does nothing,
// everything else throws ServiceMissing.
template <>
IImportServices& DefaultService<IImportServices>();

inline IImportServices& ImportServices() {
  return Service<IImportServices>();
}
inline std::string GetFileVer() {
  return ImportServices().GetFileVer();
}

}  // namespace hx
