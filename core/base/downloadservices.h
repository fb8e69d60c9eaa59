#pragma once

#include "core/base/services.h"

namespace hx {

// The data downloads, as the script host calls them (GeoDownImportPQ).
class IDownloadServices {
 public:
  virtual ~IDownloadServices() = default;
  // Every due download profile, the pocket-query import, then the due maintenance profiles.
  virtual void DoDownPQimport() = 0;
};

// Until the download service registers, every call throws ServiceMissing.
template <>
IDownloadServices& DefaultService<IDownloadServices>();

inline IDownloadServices& DownloadServices() {
  return Service<IDownloadServices>();
}

}  // namespace hx
