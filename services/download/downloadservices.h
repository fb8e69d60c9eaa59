#pragma once

// Registers the data downloads, the version check's file version and the usage analytics as the program's
// services for the life of the object: the IImportServices members this library owns (PqDownSave, GetFileVer,
// the analytics) and IDownloadServices. Created before the file import's registration, which forwards those
// members here. A script's downloads (GeoDownImportPQ) report into the statistics given at registration, the
// ones the result window shows.

#include <memory>

#include "core/base/downloadservices.h"
#include "core/base/importservices.h"
#include "core/base/startsteps.h"

namespace hx {

class TDownloadServices;
class TInfoStats;
class TVersionCheck;

class TDownloadRegistration {
 public:
  explicit TDownloadRegistration(TInfoStats& info);
  ~TDownloadRegistration();
  TDownloadRegistration(const TDownloadRegistration&) = delete;
  TDownloadRegistration& operator=(const TDownloadRegistration&) = delete;

  // The version check; the main window sets its handler and stops it when it closes.
  TVersionCheck& versionCheck() { return *versionCheck_; }

 private:
  std::unique_ptr<TDownloadServices> service_;
  ScopedService<IImportServices> importScope_;
  ScopedService<IDownloadServices> downloadScope_;
  std::unique_ptr<TVersionCheck> versionCheck_;
  ScopedService<IVersionCheck> versionScope_;
};

}  // namespace hx
