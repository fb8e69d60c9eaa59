#pragma once

#include <string>
#include <vector>

#include "core/base/services.h"

namespace hx {

class TGeo;

// The listing, image and map services, as the records and the main window call them.
class IListingServices {
 public:
  virtual ~IListingServices() = default;
  // The cache's complete HTML listing page, one line per item; local files referenced as "hxfile:///".
  virtual void GenHtmlListing(std::vector<std::string>& list, TGeo& geo) = 0;
  // Every "hxfile:///" (any case) in the lines becomes prefix.
  virtual void ConvertHXfile(std::vector<std::string>& list, const std::string& prefix) = 0;
  // UTF-8 in, HTML character references decoded, UTF-8 out.
  virtual std::string UTF8HTMLDecode(const std::string& value) = 0;
  virtual void GenOffline() = 0;
  // Removes the cache's pictures from the open database's image cache.
  virtual void DbImgClearID(const std::string& code) = 0;
  virtual std::string ImageExifRemove(const std::string& bytes) = 0;
  // Map profiles of the data folder's mapdef folder.
  virtual void GetMapFiles(std::vector<std::string>& list) = 0;
  virtual void SetMapFiles(const std::vector<std::string>& list) = 0;
  virtual void EditMapFile(const std::string& id) = 0;
  virtual void MapFileDel(const std::string& id) = 0;
  virtual void GenLFDef(const std::string& fileName) = 0;
};

// Until the listing subsystem registers, every call throws ServiceMissing.
template <>
IListingServices& DefaultService<IListingServices>();

inline IListingServices& ListingServices() {
  return Service<IListingServices>();
}

}  // namespace hx
