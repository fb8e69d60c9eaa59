#pragma once

#include "core/base/services.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hx {

class TGeo;
struct TGCLSearch;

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
  virtual void ImportLabFile(const std::string& fileName, TGeo& geo) = 0;
  virtual void ImportInfoEnd() = 0;
  virtual void MarkFile(const std::string& fileName, bool remove) = 0;
  virtual void MarkDir(const std::string& dir, bool remove) = 0;

  // Data-download profiles.
  virtual void PocketQueryDown() = 0;
  virtual void PocketQueryPostScript() = 0;
  virtual void PocketQueryDownPost() = 0;
  virtual void PqDownSave(const TPqDownConfig& profile) = 0;
  virtual void GetPqDownList(std::vector<std::string>& list) = 0;
  virtual void SetPqDownList(const std::vector<std::string>& list) = 0;
  virtual void EditPqDown(const std::string& name) = 0;
  virtual void PqDownDel(const std::string& name) = 0;

  // Geocaching API.
  virtual void GCliveLoadIni() = 0;
  virtual void GCliveSaveIni() = 0;
  virtual bool GcLiveLogin() = 0;
  virtual bool ZUZUpdateUserType() = 0;
  virtual int GCliveRest(const std::string& method, const std::string& path, const std::string& body,
                         std::string& answer, const std::string& mimeType) = 0;
  virtual void GCLexistsGC(std::vector<std::string>& codes) = 0;
  virtual void ZUZUpdateStatus(std::vector<std::string>& codes) = 0;
  virtual void ZUZUpdateListing2(std::vector<std::string>& codes, int mode) = 0;
  virtual void ZUZGetListing(const TGCLSearch& search) = 0;
  virtual void ZUZGetLogs(const std::string& code, int count, bool stopAtOwnFind, bool applyLogLimit) = 0;
  virtual void ZUZGetUserLogs(const std::string& account) = 0;
  virtual void ZUZUpdateUserLogs(const std::string& account) = 0;
  virtual void ZUZSelectBookmark(std::string& listCode) = 0;
  virtual void ZUZLoadBookmark(const std::string& listCode) = 0;
  virtual void ZUZAddToBookmark(std::vector<std::string>& codes, const std::string& listCode) = 0;
  virtual void ZUZImportBookmark(const std::string& listCode) = 0;
  virtual void note2wpt(const std::string& note, const std::string& code) = 0;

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
